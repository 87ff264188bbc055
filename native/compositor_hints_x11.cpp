/*
 * Sets X properties on a window that ask compositors for full opacity, no shadow and no frame
 * margins; each call replaces the value set before.
 */
#include "native/compositor_hints.h"
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <array>
#include <span>

namespace native {
namespace {

// Format 32 makes Xlib read the data as an array of long, even where long has 64 bits, hence the
// span's type.
void set_cardinals(Display* d, Window w, const char* property, std::span<const long> values) {
    XChangeProperty(d, w, XInternAtom(d, property, False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values.data()), int(values.size()));
}

} // namespace

void say_opaque(Display* d, Window w) {
    const long opaque = 0xFFFFFFFF;
    set_cardinals(d, w, "_NET_WM_WINDOW_OPACITY", {&opaque, 1});
}

void tell_compositors(Display* d, Window w) {
    const long none = 0;
    const std::array<long, 4> no_frame{};
    say_opaque(d, w);
    set_cardinals(d, w, "_COMPTON_SHADOW", {&none, 1});
    set_cardinals(d, w, "_GTK_FRAME_EXTENTS", no_frame);
}

} // namespace native
