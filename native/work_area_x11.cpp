/*
 * Finds the part of a screen that docks leave free by querying the X server over Qt's own xcb
 * connection. work_area first looks for a rectangle the window manager publishes for the monitor;
 * only when none overlaps it does it gather the struts of the shown windows and let unreserved cut
 * them from the monitor. All of that is reckoned in device pixels on the whole X screen, and
 * in_points turns the result into points at the end. Nothing is cached, so each call waits for the
 * server several times.
 */
#include "native/work_area.h"
#include <QGuiApplication>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace native {
namespace {

template <class Reply> using Owned = std::unique_ptr<Reply, decltype(&std::free)>;
// The caller has to free xcb replies. A null reply may be wrapped too, since unique_ptr doesn't
// run its deleter on null.
template <class Reply> Owned<Reply> own(Reply* reply) { return {reply, &std::free}; }

xcb_atom_t intern(xcb_connection_t* c, const std::string& name) {
    // The 1 asks for an existing atom only, so looking for a property nobody uses creates no name
    // on the server. The result is then XCB_ATOM_NONE, for which a property request fails and
    // cardinals returns nothing.
    auto reply =
        own(xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, std::uint16_t(name.size()), name.c_str()), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The 32-bit items of a property, each widened; empty when it is not set.
std::vector<std::int64_t> cardinals(xcb_get_property_reply_t* reply) {
    if (!reply || reply->format != 32) return {};
    // xcb packs these items in 32 bits, unlike Xlib's longs, and gives the length in bytes. Read
    // as unsigned, a large value stays positive when widened.
    const auto* first = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    return {first, first + xcb_get_property_value_length(reply) / 4};
}

std::vector<std::int64_t> root_cardinals(xcb_connection_t* c, xcb_window_t root, const std::string& name) {
    auto reply = own(
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, intern(c, name), XCB_ATOM_CARDINAL, 0, 1024), nullptr));
    return cardinals(reply.get());
}

// The windows below each of `parents`, asked all at once.
std::vector<xcb_window_t> children_of(xcb_connection_t* c, const std::vector<xcb_window_t>& parents) {
    std::vector<xcb_query_tree_cookie_t> cookies;
    // All requests go out before the first reply is awaited, so a level of the tree costs about
    // one round trip, however many windows it has.
    for (const xcb_window_t parent : parents) cookies.push_back(xcb_query_tree(c, parent));
    std::vector<xcb_window_t> children;
    for (const auto cookie : cookies) {
        auto reply = own(xcb_query_tree_reply(c, cookie, nullptr));
        // A window may be destroyed between being listed and being asked; it is left out.
        if (!reply) continue;
        const xcb_window_t* first = xcb_query_tree_children(reply.get());
        children.insert(children.end(), first, first + xcb_query_tree_children_length(reply.get()));
    }
    return children;
}

// The struts of the screen's shown windows: the top-level ones and those the window manager put
// in a frame of its own, where docks are, asked all at once.
std::vector<Strut> struts(xcb_connection_t* c, xcb_window_t root) {
    std::vector<xcb_window_t> windows = children_of(c, {root});
    const std::vector<xcb_window_t> framed = children_of(c, windows);
    windows.insert(windows.end(), framed.begin(), framed.end());
    const xcb_atom_t partial = intern(c, "_NET_WM_STRUT_PARTIAL"), whole = intern(c, "_NET_WM_STRUT");
    struct Asked {
        xcb_get_property_cookie_t partial, whole;
        xcb_get_window_attributes_cookie_t attributes;
    };
    std::vector<Asked> asked;
    for (const xcb_window_t w : windows)
        asked.push_back({xcb_get_property(c, 0, w, partial, XCB_ATOM_CARDINAL, 0, 12),
                         xcb_get_property(c, 0, w, whole, XCB_ATOM_CARDINAL, 0, 4), xcb_get_window_attributes(c, w)});
    std::vector<Strut> found;
    for (const Asked& a : asked) {
        // All three replies are taken before any test can skip the window, so none stays queued on
        // the connection.
        const auto p = cardinals(own(xcb_get_property_reply(c, a.partial, nullptr)).get());
        const auto s = cardinals(own(xcb_get_property_reply(c, a.whole, nullptr)).get());
        auto attributes = own(xcb_get_window_attributes_reply(c, a.attributes, nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
        // The twelve values stand in the order of Strut's fields. A partial strut of any other
        // length is ignored, and the plain one is used if it has its four.
        if (p.size() == 12) {
            found.push_back({p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11]});
        } else if (s.size() == 4) {
            constexpr std::int64_t everywhere = std::numeric_limits<std::int32_t>::max();
            found.push_back({s[0], s[1], s[2], s[3], 0, everywhere, 0, everywhere, 0, everywhere, 0, everywhere});
        }
    }
    return found;
}

// The window manager's own free area of each monitor, for the current desktop; empty where it
// publishes none.
std::vector<QRect> published_work_areas(xcb_connection_t* c, xcb_window_t root) {
    const auto desktop = root_cardinals(c, root, "_NET_CURRENT_DESKTOP");
    const auto values =
        root_cardinals(c, root, "_GTK_WORKAREAS_D" + std::to_string(desktop.empty() ? 0 : desktop.front()));
    std::vector<QRect> areas;
    // Four values make one rectangle; an incomplete group at the end is dropped.
    for (std::size_t i = 0; i + 3 < values.size(); i += 4)
        areas.emplace_back(int(values[i]), int(values[i + 1]), int(values[i + 2]), int(values[i + 3]));
    return areas;
}

int overlap(const QRect& a, const QRect& b) {
    const QRect both = a & b;
    return both.isEmpty() ? 0 : both.width() * both.height();
}

int clamped(std::int64_t value) {
    return int(std::clamp<std::int64_t>(value, 0, std::numeric_limits<std::int32_t>::max()));
}

// A claim takes its edge from a monitor it reaches into and ends inside of: a claim that covers
// a monitor whole, from the X screen's edge to a dock on a monitor beyond, is that monitor's.
void take_left(QRect& area, const QRect& monitor, std::int64_t width, std::int64_t from, std::int64_t to) {
    // QRect's corners are inclusive, hence the - 1. Take two 1920-wide monitors side by side and a
    // 50-wide dock at the left of the second, claiming 1970: the claim ends at 1969, past the
    // first monitor's 1919, so that one is untouched, while the second now starts at 1970.
    const QRect claim(QPoint(0, clamped(from)), QPoint(clamped(width) - 1, clamped(to)));
    // The tests use the whole monitor, not what is left of it, and max keeps the deepest claim.
    // Docks on one edge therefore don't add up, and their order doesn't matter.
    if (width > 0 && overlap(claim, monitor) > 0 && claim.right() < monitor.right())
        area.setLeft(std::max(area.left(), claim.right() + 1));
}
void take_right(QRect& area, const QRect& monitor, int screen_width, std::int64_t width, std::int64_t from,
                std::int64_t to) {
    const QRect claim(QPoint(screen_width - clamped(width), clamped(from)), QPoint(screen_width - 1, clamped(to)));
    if (width > 0 && overlap(claim, monitor) > 0 && claim.left() > monitor.left())
        area.setRight(std::min(area.right(), claim.left() - 1));
}
void take_top(QRect& area, const QRect& monitor, std::int64_t height, std::int64_t from, std::int64_t to) {
    const QRect claim(QPoint(clamped(from), 0), QPoint(clamped(to), clamped(height) - 1));
    if (height > 0 && overlap(claim, monitor) > 0 && claim.bottom() < monitor.bottom())
        area.setTop(std::max(area.top(), claim.bottom() + 1));
}
void take_bottom(QRect& area, const QRect& monitor, int screen_height, std::int64_t height, std::int64_t from,
                 std::int64_t to) {
    // The height counts from the bottom of the X screen, not of the monitor. With a 1080-high
    // monitor at the top of a 1440-high screen, a 40-high dock claims 400: the claim starts at row
    // 1040 and the area ends at 1039.
    const QRect claim(QPoint(clamped(from), screen_height - clamped(height)), QPoint(clamped(to), screen_height - 1));
    if (height > 0 && overlap(claim, monitor) > 0 && claim.top() > monitor.top())
        area.setBottom(std::min(area.bottom(), claim.top() - 1));
}

// The screen's rectangle in device pixels: Qt keeps its top-left in device pixels and scales the
// rest of it by its device pixel ratio.
QRect in_device_pixels(const QScreen& screen) {
    const QRect g = screen.geometry();
    const qreal ratio = screen.devicePixelRatio();
    return {g.topLeft(), QSize(int(std::lround(g.width() * ratio)), int(std::lround(g.height() * ratio)))};
}

// Back to points, rounding inwards: a point half under a dock is not free.
QRect in_points(const QRect& device, const QScreen& screen) {
    const QPoint origin = screen.geometry().topLeft();
    const qreal ratio = screen.devicePixelRatio();
    // Only the distance from the origin is scaled. With the origin at 1920 and a ratio of 1.5,
    // device column 1970 is 33.3 points in, rounded up to 34, which gives 1954.
    const int left = origin.x() + int(std::ceil((device.left() - origin.x()) / ratio));
    const int top = origin.y() + int(std::ceil((device.top() - origin.y()) / ratio));
    // Left plus width is the edge just past the last pixel, so right - left below is a width
    // without a + 1.
    const int right = origin.x() + int(std::floor((device.left() + device.width() - origin.x()) / ratio));
    const int bottom = origin.y() + int(std::floor((device.top() + device.height() - origin.y()) / ratio));
    return {left, top, std::max(right - left, 0), std::max(bottom - top, 0)};
}

} // namespace

QRect unreserved(QRect monitor, int screen_width, int screen_height, std::span<const Strut> struts) {
    QRect area = monitor;
    for (const Strut& s : struts) {
        take_left(area, monitor, s.left, s.left_start, s.left_end);
        take_right(area, monitor, screen_width, s.right, s.right_start, s.right_end);
        take_top(area, monitor, s.top, s.top_start, s.top_end);
        take_bottom(area, monitor, screen_height, s.bottom, s.bottom_start, s.bottom_end);
    }
    // Claims from opposite edges can meet or cross, which leaves an invalid rectangle; the answer
    // is then an empty one.
    return area.isValid() ? area : QRect(monitor.topLeft(), QSize(0, 0));
}

QRect work_area(const QScreen& screen) {
    const QRect qt = screen.availableGeometry();
    // The interface is null when Qt doesn't run on xcb, and Qt's own answer stands.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return qt;
    const xcb_screen_t* x_screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!x_screen) return qt;
    const QRect monitor = in_device_pixels(screen);
    QRect area;
    const std::vector<QRect> published = published_work_areas(c, x_screen->root);
    const auto best = std::ranges::max_element(published, {}, [&](const QRect& r) { return overlap(r, monitor); });
    // max_element returns end for an empty list, so that is tested before best is read. A best
    // overlap of 0 means that no published rectangle lies on this monitor.
    if (best != published.end() && overlap(*best, monitor) > 0) {
        area = *best & monitor;
    } else {
        const std::vector<Strut> found = struts(c, x_screen->root);
        area = unreserved(monitor, x_screen->width_in_pixels, x_screen->height_in_pixels, found);
    }
    return in_points(area, screen) & qt;
}

} // namespace native
