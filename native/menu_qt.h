// What tests of the menu look at. Qt types: native tests only.
#pragma once
class QMenu;
class QSystemTrayIcon;

namespace native {
QMenu* menu_for_testing();           // the current menu, or null before the first build
QSystemTrayIcon* tray_for_testing(); // the tray item, or null before the first build
} // namespace native
