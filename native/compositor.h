// Whether a compositing manager runs on the toolkit's X screen: it owns the selection
// _NET_WM_CM_S<screen>, whose changes of owner XFixes reports. Main thread only.
#pragma once
#include <functional>

namespace native {

// Starts following the compositing manager on the first call and answers whether one runs
// now; from then on `changed` (the newest one given) runs whenever one starts or ends. False
// without an X display.
bool follow_compositor(std::function<void(bool composited)> changed);

} // namespace native
