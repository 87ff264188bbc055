#include "native/keyboard.h"
#include <QWindow>
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>
#include "native/x11_display.h"
// Xlib's macros last: they would clash with names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

Atom atom(Display* d, const char* name) { return XInternAtom(d, name, False); }

// The window that had the keyboard before the panel took it; None when there was none.
Window holder = None;

// A window's property that lists windows; nothing when it is not set.
std::optional<std::vector<Window>> windows_in(Display* d, Window w, const char* name, long most) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(d, w, atom(d, name), 0, most, False, XA_WINDOW, &type, &format, &items, &after, &data);
    std::optional<std::vector<Window>> windows;
    if (data && format == 32) {
        const auto* first = reinterpret_cast<const Window*>(data);
        windows.emplace(first, first + items);
    }
    if (data) XFree(data);
    return windows;
}

// A list of windows the window manager keeps on the root window.
std::optional<std::vector<Window>> root_windows(Display* d, const char* name, long most) {
    return windows_in(d, DefaultRootWindow(d), name, most);
}

// The window the window manager says is active (None for none); nothing from one that does
// not say.
std::optional<Window> active_window(Display* d) {
    const auto active = root_windows(d, "_NET_ACTIVE_WINDOW", 1);
    if (!active || active->size() != 1) return std::nullopt;
    return active->front();
}

// Whether the window manager manages the window: one closed since is not asked for.
bool managed(Display* d, Window w) {
    const auto clients = root_windows(d, "_NET_CLIENT_LIST", 65536);
    return clients && std::ranges::find(*clients, w) != clients->end();
}

// The managed window holding the X input focus, itself or one of its children; None for none.
Window focused_client(Display* d) {
    Window w = None;
    int revert = 0;
    XGetInputFocus(d, &w, &revert);
    const Window root = DefaultRootWindow(d);
    while (w != None && w != PointerRoot && w != root && !managed(d, w)) {
        Window top = None, parent = None, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(d, w, &top, &parent, &children, &count)) return None;
        if (children) XFree(children);
        w = parent;
    }
    return w == PointerRoot || w == root ? None : w;
}

// Asks the window manager to make `w` active: `source` 1 for an application acting on a click
// at `time`, 2 for a pager acting on the user's behalf; `current` is the window active now.
void ask_to_activate(Display* d, Window w, long source, long time, Window current) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = atom(d, "_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = source;
    event.xclient.data.l[1] = time;
    event.xclient.data.l[2] = long(current);
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

} // namespace

namespace native {

// The window manager's active window, or where it marks this window active without having
// handed it the keyboard (i3 does at a press on a window that declines the keyboard), the
// window the keyboard is in.
void note_keyboard_holder(const QWindow& ours) {
    Display* d = toolkit_display();
    if (!d) return;
    const Window self = Window(ours.winId());
    Window now = active_window(d).value_or(None);
    if (now == self) now = focused_client(d);
    if (now != None && now != self) holder = now;
}

// Asks the window manager for the keyboard with the time of the user's click or key (source 1,
// an application), which focus-stealing prevention weighs the request by, and takes it at that
// time as well: a window manager that was told at the press that the window declines the
// keyboard gives it nothing more (i3), and one still waiting for the window to take the keyboard
// since then drops the request (kwin). The X server refuses a time older than the last change
// of the keyboard's owner, so a stale input never takes the keyboard from where the user put it.
void take_keyboard(QWindow& window) {
    Display* d = toolkit_display();
    const Time time = Time(newest_user_input());
    if (!d || time == 0) {
        window.requestActivate();
        return;
    }
    const Window w = Window(window.winId());
    // The toolkit keeps the time on a window of its own where the window manager asks for one.
    const auto time_window = windows_in(d, w, "_NET_WM_USER_TIME_WINDOW", 1);
    const Window user_time_window = time_window && time_window->size() == 1 ? time_window->front() : w;
    const long user_time = long(time);
    XChangeProperty(d, user_time_window, atom(d, "_NET_WM_USER_TIME"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&user_time), 1);
    ask_to_activate(d, w, 1, user_time, active_window(d).value_or(None));
    XSetInputFocus(d, w, RevertToParent, time);
    XFlush(d);
}

// Through the window manager, which would otherwise keep this window active (source 2: on the
// user's behalf, as a pager asks). A keyboard the user has taken elsewhere since stays there.
void give_keyboard_back(const QWindow& ours) {
    Display* d = toolkit_display();
    if (!d) return;
    const Window self = Window(ours.winId());
    const Window to = std::exchange(holder, None);
    const auto active = active_window(d);
    if (active && *active != self) return;
    if (to == None || !managed(d, to)) {
        XSetInputFocus(d, PointerRoot, RevertToPointerRoot, CurrentTime);
        XFlush(d);
        return;
    }
    ask_to_activate(d, to, 2, CurrentTime, self);
    XFlush(d);
}

} // namespace native
