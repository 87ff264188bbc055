#!/usr/bin/env python3
"""The desktop settings portal a user who turned animations off has, on the session bus.

Usage: settings_portal.py

Owns org.freedesktop.portal.Desktop and answers Settings.Read for
org.gnome.desktop.interface enable-animations with false; any other setting is not found, as on
a desktop without a portal, so the app keeps choosing its look from the Qt palette. It prints
"ready" once the name is owned and serves until it is stopped.
"""
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

SETTINGS = "org.freedesktop.portal.Settings"
VALUES = {("org.gnome.desktop.interface", "enable-animations"): dbus.Boolean(False)}


class NotFound(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.portal.Error.NotFound"


class Settings(dbus.service.Object):
    @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v")
    def Read(self, namespace, key):
        value = VALUES.get((str(namespace), str(key)))
        if value is None:
            raise NotFound(f"{namespace} {key}")
        return value


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus, do_not_queue=True)
    Settings(bus, "/org/freedesktop/portal/desktop")
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name


if __name__ == "__main__":
    sys.exit(main())
