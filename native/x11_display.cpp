/*
 * Caches the X display and XCB connection of the current QGuiApplication, so that both accessors
 * share one lookup; with no application they return null without touching the cache.
 */
#include "native/x11_display.h"
#include <QCoreApplication>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <X11/Xlib.h>

namespace native {
namespace {

struct Found {
    const QGuiApplication* app = nullptr;
    Display* display = nullptr;
    xcb_connection_t* connection = nullptr;
};
Found found;

const Found& look_up() {
    if (qGuiApp && found.app != qGuiApp) {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        // Nulls are cached along with the application, so a missing X11 interface isn't looked up
        // again.
        found = {qGuiApp, x11 ? x11->display() : nullptr, x11 ? x11->connection() : nullptr};
        qAddPostRoutine([] { found = {}; }); // a later application may take the same address
    }
    return found;
}

} // namespace

Display* toolkit_display() { return qGuiApp ? look_up().display : nullptr; }

xcb_connection_t* toolkit_connection() { return qGuiApp ? look_up().connection : nullptr; }

} // namespace native
