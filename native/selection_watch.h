// Who owns an X selection of the toolkit's screen, followed through XFixes: a compositing
// manager owns _NET_WM_CM_S<screen>, a tray host _NET_SYSTEM_TRAY_S<screen>. Main thread only.
#pragma once
#include <functional>
#include <string>

namespace native {

// Starts following the selection named `prefix` and the screen's number on the first call for
// it, and answers whether some client owns it now; from then on `changed` (the newest one given
// for it) runs whenever its owner changes. False without an X display.
bool follow_selection(const std::string& prefix, std::function<void(bool owned)> changed);
// Whether some client owns the selection named `prefix` and the screen's number now, for a
// window that needs the answer once. False without an X display.
bool selection_owned(const std::string& prefix);

} // namespace native
