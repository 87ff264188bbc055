// The window's element tree as screen readers see it, through Qt's accessibility bridge (AT-SPI
// on Linux). Internal to platform/ui.
#pragma once

class QWindow;

namespace ui {

struct WindowCore;

// Lets screen readers see the window's tree. Nothing is built until a reader asks for the window.
void expose_to_screen_readers(QWindow&, WindowCore&);

// Tells readers what a new tree changed; free while no reader has looked at the window.
void tree_rebuilt(QWindow&);

} // namespace ui
