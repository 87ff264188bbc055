// The window functions on Qt's xcb platform with Xlib: EWMH hints for the window's place among
// the others, the X input shape (XFixes) for per-pixel click-through, and the bounding shape
// (X Shape, through XCB, so that it goes out with the toolkit's picture) that cuts the window
// to what it draws where no compositing manager blends it, and what compositing managers read
// of it. The pointer is in pointer_x11.cpp. The handle is the X window id the UI framework
// reports.
#include "native/window.h"
#include <QEvent>
#include <QGuiApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QScreen>
#include <QStyleHints>
#include <QWindow>
#include "platform/ui/ui.h"
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>
#include <xcb/shape.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <utility>
#include <vector>
#include "native/compositor_hints.h"
#include "native/gesture.h"
#include "native/input_shape.h"
#include "native/keyboard.h"
#include "native/key_down.h"
#include "native/selection_watch.h"
#include "native/work_area.h"
#include "native/x11_display.h"

namespace {

Display* display() { return native::toolkit_display(); }

Window x_window(void* view) { return Window(reinterpret_cast<std::uintptr_t>(view)); }

QWindow* window_for(void* view) {
    if (!qGuiApp || !view) return nullptr;
    for (QWindow* window : QGuiApplication::allWindows())
        if (window->handle() && window->winId() == WId(x_window(view))) return window;
    return nullptr;
}

// Device pixels per point: the X server counts the former, the window's callers the latter.
// Asked on every pointer poll and redraw, so the window is looked up only when the handle
// changes and its ratio worked out again only when it moves to another screen.
double scale_of(void* view) {
    static void* known = nullptr;
    static QPointer<QWindow> window;
    static const QScreen* on = nullptr;
    static double scale = 1;
    if (view != known || !window) {
        known = view;
        window = window_for(view);
        on = nullptr;
    }
    if (!window) return 1;
    if (window->screen() != on) {
        on = window->screen();
        scale = window->devicePixelRatio();
    }
    return scale;
}

Atom atom(Display* d, const char* name) { return XInternAtom(d, name, False); }

// Asks the window manager to add a state to a mapped window; an unmapped one gets it in its
// property, which the window manager reads when mapping it.
void add_state(Display* d, Window w, const char* state) {
    const Atom net_state = atom(d, "_NET_WM_STATE");
    const Atom value = atom(d, state);
    XChangeProperty(d, w, net_state, XA_ATOM, 32, PropModeAppend, reinterpret_cast<const unsigned char*>(&value), 1);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = net_state;
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1; // add
    event.xclient.data.l[1] = long(value);
    event.xclient.data.l[3] = 1; // from an application
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

void all_workspaces(Display* d, Window w) {
    const Atom desktop = atom(d, "_NET_WM_DESKTOP");
    const long every = 0xFFFFFFFF;
    XChangeProperty(d, w, desktop, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&every), 1);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = desktop;
    event.xclient.format = 32;
    event.xclient.data.l[0] = every;
    event.xclient.data.l[1] = 1;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

// xcompmgr -c makes the shadow of a top-level window whenever it works out the window's extents,
// and leaves ARGB windows out only once it has seen them mapped: a window (or the window
// manager's frame around it) sized before being mapped gets a shadow the size of its whole
// rectangle, a dark box around what the window draws, and keeps it until the window is resized
// or its opacity changes. So once the window is first shown under a compositing manager, it
// says its opacity again (window managers copy it to their frame): that drops the shadow for
// good, where a resize would have the window manager move a window reaching off the screen.
class FirstShowing final : public QObject {
public:
    explicit FirstShowing(QWindow& window) : QObject(&window), m_window(window) { window.installEventFilter(this); }
    // Any event will do, the exposure itself among them (whose name Xlib's macros take).
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (m_window.isExposed()) {
            m_window.removeEventFilter(this);
            if (Display* d = display(); d && native::selection_owned("_NET_WM_CM_S")) {
                native::say_opaque(d, Window(m_window.winId()));
                XFlush(d);
            }
            deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWindow& m_window;
};

// The newest placement asked for; a resize waits for the event loop so that a drag's many
// requests become one.
struct Placement {
    QRect requested;
    bool resize_pending = false;
};
Placement placement;

// The rectangles last given to the X server, so that an unchanged shape costs nothing.
struct InputState {
    Window window = 0;
    bool interactive = false;
    bool known = false;
    double scale = 1;                       // the device pixels per point `resting` was made for
    std::vector<native::Rectangle> resting; // the mascot's hit mask and the open panel, in device pixels
    std::vector<native::Rectangle> applied;
    std::vector<std::uint64_t> mask; // the mask and the places `resting` was made from
    std::array<std::int32_t, 6> placed{};
};
InputState input_state;

std::vector<XRectangle> x_rectangles(const std::vector<native::Rectangle>& from) {
    std::vector<XRectangle> rectangles;
    rectangles.reserve(from.size());
    for (const auto& r : from)
        rectangles.push_back(
            {short(r.x), short(r.y), static_cast<unsigned short>(r.width), static_cast<unsigned short>(r.height)});
    return rectangles;
}

void apply_input(Display* d, Window w) {
    std::vector<native::Rectangle> wanted = input_state.resting;
    if (input_state.interactive) {
        // The newest size asked for, which a resize still waiting for the event loop has not
        // reached: the part of the window it adds must not stay click-through.
        XWindowAttributes attributes{};
        if (placement.requested.isValid())
            wanted = {native::device_inside({0, 0, placement.requested.width(), placement.requested.height()},
                                            scale_of(reinterpret_cast<void*>(std::uintptr_t(w))))};
        else if (XGetWindowAttributes(d, w, &attributes)) wanted = {{0, 0, attributes.width, attributes.height}};
    }
    if (input_state.known && input_state.window == w && wanted == input_state.applied) return;
    std::vector<XRectangle> rectangles = x_rectangles(wanted);
    XserverRegion region = XFixesCreateRegion(d, rectangles.data(), int(rectangles.size()));
    XFixesSetWindowShapeRegion(d, w, ShapeInput, 0, 0, region);
    XFixesDestroyRegion(d, region);
    XFlush(d);
    input_state.window = w;
    input_state.applied = std::move(wanted);
    input_state.known = true;
}

// A window the window manager put round ours (its frame), and where ours lies in it.
struct Frame {
    xcb_window_t window;
    std::int16_t x, y;
};

// What the window draws, and the bounding shape the X server was last given for it.
struct VisibleState {
    Window window = 0;
    bool composited = true;
    bool known = false;              // `drawn` was made
    std::vector<std::uint64_t> mask; // the mask, the places and the scale `drawn` was made from
    std::array<std::int32_t, 8> placed{};
    double scale = 1;
    std::vector<native::Rectangle> drawn; // in device pixels
    bool applied_known = false;
    std::optional<std::vector<native::Rectangle>> applied; // none: the window is unshaped
    bool waiting = false;                                  // `drawn` waits for the window's next picture
    std::vector<Frame> frames; // from the parent outwards, as they were when `drawn` was made
};
VisibleState visible_state;

// The windows between ours and the root, each with the place of ours in it: none without a
// window manager that reparents. Two round trips a window.
std::vector<Frame> frames_of(xcb_connection_t* c, xcb_window_t w) {
    std::vector<Frame> frames;
    for (xcb_window_t inner = w;;) {
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, inner), nullptr);
        if (!tree) break;
        const xcb_window_t parent = tree->parent, root = tree->root;
        std::free(tree);
        if (parent == XCB_NONE || parent == root) break;
        auto* at = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, parent, 0, 0), nullptr);
        if (!at) break;
        frames.push_back({parent, at->dst_x, at->dst_y});
        std::free(at);
        inner = parent;
    }
    return frames;
}

// Queues the bounding shape on the toolkit's XCB connection; the caller flushes it. A window
// manager that reparents cuts its frame to the same shape, but only once it has heard of the
// change: until then what the shape leaves would show what the frame holds behind the window
// (openbox's is black). The frames take the shape with the window, as the manager would.
void queue_visible(xcb_connection_t* c) {
    std::optional<std::vector<native::Rectangle>> wanted;
    if (!visible_state.composited) wanted = visible_state.drawn;
    if (visible_state.applied_known && wanted == visible_state.applied) return;
    const auto w = xcb_window_t(visible_state.window);
    if (wanted) {
        std::vector<xcb_rectangle_t> rectangles;
        rectangles.reserve(wanted->size());
        for (const auto& r : *wanted)
            rectangles.push_back(
                {std::int16_t(r.x), std::int16_t(r.y), std::uint16_t(r.width), std::uint16_t(r.height)});
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, w, 0, 0,
                             std::uint32_t(rectangles.size()), rectangles.data());
    } else {
        xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, w, 0, 0, XCB_NONE);
    }
    for (const auto& frame : visible_state.frames)
        xcb_shape_combine(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_SHAPE_SK_BOUNDING, frame.window, frame.x,
                          frame.y, w);
    visible_state.applied = std::move(wanted);
    visible_state.applied_known = true;
}

void apply_visible() {
    xcb_connection_t* c = native::toolkit_connection();
    if (!c) return;
    visible_state.frames = frames_of(c, xcb_window_t(visible_state.window));
    queue_visible(c);
    xcb_flush(c);
}

// A shape cut to a new picture goes to the X server with that picture, which the window queues
// right after it: sent before the picture it would take in pixels the old one leaves
// transparent, sent after it it would leave in the new one's transparent pixels, black without
// a compositing manager until the other came.
void apply_visible_with_picture() {
    if (visible_state.composited || !visible_state.applied_known || !visible_state.applied) {
        apply_visible(); // unshaped, or cut from the whole window: no pixel is taken in
        return;
    }
    xcb_connection_t* c = native::toolkit_connection();
    if (!c) return;
    // Asked now, since the shape and the picture go out in one write that waits for no answer.
    visible_state.frames = frames_of(c, xcb_window_t(visible_state.window));
    if (std::exchange(visible_state.waiting, true)) return;
    ui::reshape_with_next_picture(std::uintptr_t(visible_state.window), [w = visible_state.window] {
        if (visible_state.window != w) return;
        visible_state.waiting = false;
        if (xcb_connection_t* now = native::toolkit_connection()) queue_visible(now);
    });
}

} // namespace

extern "C" {

bool pet_configure(void* view) {
    Display* d = display();
    QWindow* window = window_for(view);
    if (!d || !window) return false;
    const Window w = x_window(view);
    std::fprintf(stderr, "Mascot window 0x%lx on X display %s\n", w, DisplayString(d));
    window->setFlag(Qt::WindowDoesNotAcceptFocus, true);
    window->setFlag(Qt::WindowStaysOnTopHint, true);
    add_state(d, w, "_NET_WM_STATE_ABOVE");
    add_state(d, w, "_NET_WM_STATE_STICKY");
    add_state(d, w, "_NET_WM_STATE_SKIP_TASKBAR");
    add_state(d, w, "_NET_WM_STATE_SKIP_PAGER");
    all_workspaces(d, w);
    native::tell_compositors(d, w);
    new FirstShowing(*window); // owned by the window
    // Click-through until the first pointer poll says otherwise, but for the corner pixel: mutter
    // (43) may take no clicks for good on a window whose input shape it first sees empty (after
    // the app quit from its menu and started again, every click on the mascot was lost).
    input_state = InputState{};
    input_state.resting = {{0, 0, 1, 1}};
    apply_input(d, w);
    native::watch_keys(*window); // numbers key presses from before the first one arrives
    native::follow_user_input();
    return true;
}

PetScreen pet_screen(bool pick, std::int32_t x, std::int32_t y) {
    if (!qGuiApp) return {0, 0, 0, 0};
    QScreen* chosen = QGuiApplication::primaryScreen();
    if (pick) {
        for (QScreen* screen : QGuiApplication::screens()) {
            if (screen->geometry().contains(QPoint(x, y))) {
                chosen = screen;
                break;
            }
        }
    }
    if (!chosen) return {0, 0, 0, 0};
    const QRect area = native::work_area(*chosen);
    return {area.x(), area.y(), area.width(), area.height()};
}

void pet_place(void* view, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    QWindow* window = window_for(view);
    if (!window) return;
    placement.requested = QRect(x, y, width, height);
    if (input_state.known && input_state.interactive) apply_input(display(), x_window(view));
    if (placement.resize_pending) return; // the queued resize applies this newest request
    if (window->size() == placement.requested.size()) {
        window->setPosition(placement.requested.topLeft());
        return;
    }
    placement.resize_pending = true;
    QMetaObject::invokeMethod(
        qGuiApp,
        [view] {
            placement.resize_pending = false;
            if (QWindow* w = window_for(view)) w->setGeometry(placement.requested);
        },
        Qt::QueuedConnection);
}

bool pet_origin(void* view, std::int32_t* x, std::int32_t* y) {
    const QWindow* window = window_for(view);
    // Qt keeps the geometry asked for until the window manager's ConfigureNotify says otherwise;
    // a size not yet the newest one asked for belongs to an older placement.
    if (!window || !x || !y || placement.resize_pending) return false;
    if (placement.requested.isValid() && window->size() != placement.requested.size()) return false;
    *x = window->x();
    *y = window->y();
    return true;
}

void pet_input(void* view, bool interactive) {
    Display* d = display();
    if (!d || !view) return;
    if (input_state.known && input_state.interactive == interactive) return;
    input_state.interactive = interactive;
    apply_input(d, x_window(view));
}

void pet_input_shape(void* view, const std::uint64_t* rows, std::int32_t row_count, std::int32_t x, std::int32_t y,
                     std::int32_t panel_x, std::int32_t panel_y, std::int32_t panel_width, std::int32_t panel_height) {
    Display* d = display();
    if (!d || !view) return;
    // The pointer is polled many times a second and the shape rarely changes: the same mask at
    // the same places gives the same rectangles.
    const std::array<std::int32_t, 6> placed{x, y, panel_x, panel_y, panel_width, panel_height};
    const auto words = std::span(rows, 2 * std::size_t(std::max(row_count, 0)));
    const double scale = scale_of(view);
    if (input_state.known && placed == input_state.placed && scale == input_state.scale &&
        std::ranges::equal(words, input_state.mask))
        return;
    input_state.placed = placed;
    input_state.scale = scale;
    input_state.mask.assign(words.begin(), words.end());
    // The X server counts the window's device pixels; the mask and the panel are in points.
    auto resting = native::device_rectangles(native::mask_rectangles(rows, row_count, 0, 0), x, y, scale);
    if (panel_width > 0 && panel_height > 0)
        resting.push_back(native::device_inside({panel_x, panel_y, panel_width, panel_height}, scale));
    if (resting == input_state.resting && input_state.known) return;
    input_state.resting = std::move(resting);
    apply_input(d, x_window(view));
}

void pet_visible_shape(void* view, const std::uint64_t* rows, std::int32_t row_count, std::int32_t row_words,
                       std::int32_t x, std::int32_t y, std::int32_t card_x, std::int32_t card_y,
                       std::int32_t card_width, std::int32_t card_height, std::int32_t radius) {
    Display* d = display();
    if (!d || !view) return;
    if (visible_state.window != x_window(view)) {
        visible_state = VisibleState{};
        visible_state.window = x_window(view);
        // A compositing manager owns this selection while it runs.
        visible_state.composited = native::follow_selection("_NET_WM_CM_S", [](bool composited) {
            visible_state.composited = composited;
            apply_visible();
        });
    }
    // Asked on every redraw, while what is drawn changes only with the mascot's pose, a move
    // of the sprite inside the window and the card's opening or size.
    const double scale = scale_of(view);
    const std::array<std::int32_t, 8> placed{x, y, card_x, card_y, card_width, card_height, radius, row_words};
    const auto words = std::span(rows, std::size_t(std::max(row_words, 0)) * std::size_t(std::max(row_count, 0)));
    if (visible_state.known && placed == visible_state.placed && scale == visible_state.scale &&
        std::ranges::equal(words, visible_state.mask))
        return;
    visible_state.known = true;
    visible_state.placed = placed;
    visible_state.scale = scale;
    visible_state.mask.assign(words.begin(), words.end());
    // The mask is already in device pixels, from the device pixel the sprite's picture starts at.
    const auto at = [scale](std::int32_t points) { return native::device_pixel(points, scale); };
    std::vector<native::Rectangle> drawn = native::mask_rectangles(rows, row_count, at(x), at(y), row_words);
    if (card_width > 0 && card_height > 0) {
        const auto card = native::device_inside({card_x, card_y, card_width, card_height}, scale);
        const auto corners = native::rounded_rectangles(card, at(radius));
        drawn.insert(drawn.end(), corners.begin(), corners.end());
    }
    visible_state.drawn = std::move(drawn);
    apply_visible_with_picture();
}

void pet_show(void* view, bool show) {
    QWindow* window = window_for(view);
    if (!window) return;
    if (show) window->show();
    else window->hide();
}

void pet_focus(void* view, bool focus) {
    QWindow* window = window_for(view);
    if (!window) return;
    if (!focus) {
        window->setFlag(Qt::WindowDoesNotAcceptFocus, true);
        native::give_keyboard_back(*window);
        return;
    }
    pet_offer_focus(view);
    window->raise();
    native::take_keyboard(*window);
}

void pet_offer_focus(void* view) {
    QWindow* window = window_for(view);
    if (!window) return;
    // The panel's entry needs the keyboard while it is used; otherwise the mascot never takes it.
    window->setFlag(Qt::WindowDoesNotAcceptFocus, false);
    native::note_keyboard_holder(*window);
}

bool pet_reduces_motion(void) { return ui::desktop_reduces_motion().value_or(false); }

double pet_double_click_interval(void) {
    if (!qGuiApp) return 0.5;
    return QGuiApplication::styleHints()->mouseDoubleClickInterval() / 1000.0;
}

bool pet_glass(void* view, std::int32_t top, std::int32_t width, std::int32_t height, std::int32_t radius, bool) {
    pet_gesture_layout(view, top, width, height, radius);
    return false;
}

} // extern "C"
