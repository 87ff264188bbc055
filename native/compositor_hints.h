// What compositing managers read of the app's windows, on X11: each is fully opaque wherever it
// paints opaque pixels, which keeps picom's rule for windows that are not focused (these never
// are) from fading it, and casts no shadow, which picom reads from its own property and, in its
// sample configuration, from the frame extents of a window that draws its own frame (none here).
#pragma once

struct _XDisplay;

namespace native {

void tell_compositors(_XDisplay*, unsigned long window);
// The opacity alone, said again where a compositing manager made its shadow before reading it.
void say_opaque(_XDisplay*, unsigned long window);

} // namespace native
