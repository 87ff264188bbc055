#include "native/hot_key.h"

#include <QObject>
#include <QSocketNotifier>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include "native/x11_display.h"
// Xlib's macros last: they clash with Qt's names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace native {
namespace {

struct Grab {
    Display* display = nullptr;
    KeyCode space = 0;
    KeyListener listener = nullptr;
    bool held = false;
    std::unique_ptr<QSocketNotifier> notifier;
};

std::optional<Grab> grab;

// The modifier bit a key sets (Alt and NumLock move between Mod1 to Mod5 with the keymap),
// or 0 when no modifier carries it.
unsigned int modifier_of(Display* display, KeySym keysym) {
    KeyCode code = XKeysymToKeycode(display, keysym);
    if (code == 0) return 0;
    XModifierKeymap* map = XGetModifierMapping(display);
    unsigned int mask = 0;
    for (int modifier = 0; modifier < 8 && mask == 0; ++modifier)
        for (int k = 0; k < map->max_keypermod; ++k)
            if (map->modifiermap[modifier * map->max_keypermod + k] == code) mask = 1u << modifier;
    XFreeModifiermap(map);
    return mask;
}

// X errors arrive through a process-wide handler; it is set only around the grab requests.
bool access_denied = false;
int note_error(Display*, XErrorEvent* error) {
    if (error->error_code == BadAccess) access_denied = true;
    return 0;
}

// A grab names exact modifiers, so the key is grabbed once for each state of Caps Lock and
// Num Lock. Errors come back at the sync; any refusal means another client holds the key.
bool grab_every_lock_state(Display* display, KeyCode space) {
    unsigned int alt = modifier_of(display, XK_Alt_L);
    unsigned int num_lock = modifier_of(display, XK_Num_Lock);
    unsigned int chord = ControlMask | (alt ? alt : Mod1Mask);
    const std::array<unsigned int, 4> locks = {0u, LockMask, num_lock, LockMask | num_lock};
    access_denied = false;
    auto previous = XSetErrorHandler(note_error);
    for (unsigned int lock : locks)
        XGrabKey(display, space, chord | lock, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    XSetErrorHandler(previous);
    return !access_denied;
}

// With detectable auto-repeat a held key sends repeated presses and one release; the
// repeated presses are dropped here. Space's release ends the press whatever modifiers are
// still down.
void read_events() {
    while (grab && XPending(grab->display) > 0) {
        XEvent event;
        XNextEvent(grab->display, &event);
        if (event.type != KeyPress && event.type != KeyRelease) continue;
        if (event.xkey.keycode != grab->space) continue;
        bool pressed = event.type == KeyPress;
        if (pressed == grab->held) continue;
        grab->held = pressed;
        grab->listener(pressed);
    }
}

} // namespace

HotKey grab_hot_key(KeyListener listener) {
    release_hot_key();
    Display* toolkit = toolkit_display();
    if (!toolkit) return HotKey::NoDisplay;
    Display* display = XOpenDisplay(DisplayString(toolkit));
    if (!display) {
        std::fprintf(stderr, "Could not open an X connection for the voice hot key\n");
        return HotKey::Busy;
    }
    KeyCode space = XKeysymToKeycode(display, XK_space);
    if (space == 0 || !grab_every_lock_state(display, space)) {
        XCloseDisplay(display); // also lets go of the combinations that were granted
        return HotKey::Busy;
    }
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(display, True, &detectable);
    if (!detectable) std::fprintf(stderr, "The X server cannot report a held voice hot key without repeats\n");

    grab.emplace(Grab{.display = display,
                      .space = space,
                      .listener = listener,
                      .held = false,
                      .notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read)});
    QObject::connect(grab->notifier.get(), &QSocketNotifier::activated, [] { read_events(); });
    XFlush(display);
    return HotKey::Grabbed;
}

void release_hot_key() {
    if (!grab) return;
    grab->notifier.reset();
    XCloseDisplay(grab->display); // the server drops the connection's grabs with it
    grab.reset();
}

} // namespace native
