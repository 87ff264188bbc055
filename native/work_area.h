// The part of a screen that the desktop's panels and docks leave free, on X11. Qt's own answer
// holds only with one screen: with more it gives each screen whole, since the window manager's
// _NET_WORKAREA is one rectangle for all of them. Main thread only.
#pragma once
#include <QRect>
#include <cstdint>
#include <span>

class QScreen;

namespace native {

// A dock's claim on an edge of the whole X screen, as _NET_WM_STRUT_PARTIAL gives it: widths
// from the left, right, top and bottom edges, then the first and last row (for the left and
// right edges) or column (for the top and bottom ones) along which each one holds, in device
// pixels. _NET_WM_STRUT's four widths hold along the whole edge.
struct Strut {
    std::int64_t left = 0, right = 0, top = 0, bottom = 0;
    std::int64_t left_start = 0, left_end = 0, right_start = 0, right_end = 0;
    std::int64_t top_start = 0, top_end = 0, bottom_start = 0, bottom_end = 0;
};

// What is left of `monitor` (device pixels, on an X screen of `screen_width` by `screen_height`)
// once each strut that reaches into it has taken its edge away.
QRect unreserved(QRect monitor, int screen_width, int screen_height, std::span<const Strut> struts);

// The screen's free part in points, as its geometry is given: the window manager's own rectangle
// for the monitor where it publishes one per monitor (_GTK_WORKAREAS_D<desktop>), else the
// monitor without what the docks on the screen reserve, and never more than Qt's answer.
QRect work_area(const QScreen&);

} // namespace native
