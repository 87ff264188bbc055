// The pointer's global position and primary button on Qt's xcb platform.
//
// The pointer is read on every tick while the mascot is shown, and asking the X server costs a
// round trip. So the answer is kept and asked again only after the server has said that the
// pointer moved or a button changed (XInput 2 raw events, which come for the whole screen
// whatever window is under the pointer), and at least once a second for what no raw event
// reports (a warped pointer). The first event after an answer also stops the events until the
// next read: while the mascot is hidden nobody reads, and nothing may pile up meanwhile.
// Some servers make no raw event for an absolute move sent through XTest (as remote-control and
// pointer-sharing tools send them): motion over the app's own windows, which the toolkit
// reports whatever the server, counts as a move too. The X server reports device pixels; the
// answer is in points, as the windows are placed.
#include "native/window.h"
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <chrono>
#include <cmath>
#include <memory>
#include "native/x11_display.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto ask_at_least_every = std::chrono::seconds(1);

// Marks the answer old when the pointer moves over, into or out of one of the app's windows.
class MotionOverWindows final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

struct Follower {
    const QGuiApplication* app = nullptr; // the application the connections belong to
    Display* shared = nullptr;            // the toolkit's connection
    Display* own = nullptr;               // a connection of its own, so its replies and events wake only this code
    int input_opcode = -1;                // the XInput extension's, or -1: then every read asks the server
    bool listening = false;               // raw events are selected
    bool moved = true;                    // something happened since the last answer
    std::unique_ptr<QSocketNotifier> notifier;
    std::unique_ptr<MotionOverWindows> motion;
    Clock::time_point asked;
    int x = 0;
    int y = 0;
    bool pressed = false;
};
Follower follower;

bool MotionOverWindows::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type == QEvent::MouseMove || type == QEvent::Enter || type == QEvent::Leave) follower.moved = true;
    return QObject::eventFilter(watched, event);
}

void listen(Display* d, bool on) {
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawMotion);
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XIEventMask mask{XIAllMasterDevices, on ? int(sizeof bits) : 0, bits};
    XISelectEvents(d, DefaultRootWindow(d), &mask, 1);
    XFlush(d);
    follower.listening = on;
}

// Takes the events Xlib holds, reading the connection first when `read` is set; an XInput one
// means the answer is old.
void drain(bool read) {
    Display* d = follower.own;
    bool seen = false;
    while (XEventsQueued(d, read ? QueuedAfterReading : QueuedAlready) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        seen = seen || (event.xcookie.type == GenericEvent && event.xcookie.extension == follower.input_opcode);
    }
    if (!seen) return;
    follower.moved = true;
    if (follower.listening) listen(d, false);
}

int input_opcode(Display* d) {
    // From version 2.1 on, raw events come during a grab too, as while the mascot is dragged.
    int opcode = 0, event = 0, error = 0, major = 2, minor = 2;
    if (!XQueryExtension(d, "XInputExtension", &opcode, &event, &error)) return -1;
    if (XIQueryVersion(d, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) return -1;
    return opcode;
}

void forget() {
    follower.notifier.reset();
    if (follower.motion && qGuiApp) qGuiApp->removeEventFilter(follower.motion.get());
    follower.motion.reset();
    if (follower.own) XCloseDisplay(follower.own);
    follower = Follower{};
}

// The connection for pointer reads, opened once per application; the toolkit's own connection
// stands in, without events, when a second one cannot be opened.
Display* pointer_display() {
    if (!qGuiApp) return nullptr;
    if (follower.app != qGuiApp) {
        forget();
        follower.shared = native::toolkit_display();
        if (!follower.shared) return nullptr;
        follower.app = qGuiApp;
        qAddPostRoutine(forget); // before the application takes its event loop down
        follower.motion = std::make_unique<MotionOverWindows>();
        qGuiApp->installEventFilter(follower.motion.get());
        follower.own = XOpenDisplay(DisplayString(follower.shared));
        if (follower.own) {
            follower.input_opcode = input_opcode(follower.own);
            follower.notifier =
                std::make_unique<QSocketNotifier>(ConnectionNumber(follower.own), QSocketNotifier::Read);
            QObject::connect(follower.notifier.get(), &QSocketNotifier::activated, [] { drain(true); });
        }
    }
    return follower.own ? follower.own : follower.shared;
}

// Qt keeps each screen's top-left in device pixels and scales the rest of the screen by its
// device pixel ratio; a position on no screen is scaled as on the primary one.
QPoint in_points(int x, int y) {
    QScreen* on = QGuiApplication::primaryScreen();
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect g = screen->geometry();
        const qreal ratio = screen->devicePixelRatio();
        if (x >= g.x() && y >= g.y() && x < g.x() + g.width() * ratio && y < g.y() + g.height() * ratio) {
            on = screen;
            break;
        }
    }
    if (!on) return {x, y};
    const QPoint origin = on->geometry().topLeft();
    const qreal ratio = on->devicePixelRatio();
    return {origin.x() + int(std::floor((x - origin.x()) / ratio)),
            origin.y() + int(std::floor((y - origin.y()) / ratio))};
}

} // namespace

extern "C" bool pet_pointer(std::int32_t* x, std::int32_t* y) {
    Display* d = pointer_display();
    if (!d) return false;
    const bool follows = follower.own && follower.input_opcode >= 0;
    const auto now = Clock::now();
    if (!follows || follower.moved || now - follower.asked >= ask_at_least_every) {
        // Listening starts before the question, so a move just after the answer is still heard.
        if (follows && !follower.listening) listen(d, true);
        follower.moved = false;
        follower.asked = now;
        Window root = 0, child = 0;
        int window_x = 0, window_y = 0;
        unsigned int mask = 0;
        int x = 0, y = 0;
        XQueryPointer(d, DefaultRootWindow(d), &root, &child, &x, &y, &window_x, &window_y, &mask);
        const QPoint at = in_points(x, y);
        follower.x = at.x();
        follower.y = at.y();
        follower.pressed = mask & Button1Mask;
        // The socket is read by the notifier when data arrives, and otherwise only here, while
        // Xlib waits for the reply: what it took in meanwhile is looked at now, without a system
        // call, so that the ticks between two questions touch nothing of Xlib.
        if (follows) drain(false);
    }
    *x = follower.x;
    *y = follower.y;
    return follower.pressed;
}
