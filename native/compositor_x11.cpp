#include "native/compositor.h"
#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <cstdint>
#include <cstring>
#include <string>
#include <xcb/xcb.h>
#include "native/x11_display.h"

namespace {

// XFixes' selection notify event as it arrives on the wire, in xcb's layout.
struct FixesSelection {
    std::uint8_t response_type, subtype;
    std::uint16_t sequence;
    std::uint32_t window, owner, selection, timestamp, selection_timestamp;
};

// Sees the toolkit's X events before the toolkit handles them, and lets them all pass.
class Watch final : public QAbstractNativeEventFilter {
public:
    Display* display = nullptr;
    int event_base = 0;
    Atom selection = None;
    bool composited = false;
    std::function<void(bool)> changed;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) != event_base + XFixesSelectionNotify) return false;
        FixesSelection notify;
        std::memcpy(&notify, event, sizeof notify);
        if (notify.selection != selection) return false;
        // The owner is asked again, since a manager that ends and one that starts may come in
        // one burst of events.
        const bool now = XGetSelectionOwner(display, selection) != None;
        if (now == composited) return false;
        composited = now;
        if (changed) changed(now);
        return false;
    }
};

struct Following {
    const QCoreApplication* app = nullptr;
    Display* display = nullptr;
    Watch watch;
};
Following following;

} // namespace

namespace native {

bool follow_compositor(std::function<void(bool)> changed) {
    Display* d = toolkit_display();
    if (!d) return false;
    following.watch.changed = std::move(changed);
    if (following.app == QCoreApplication::instance() && following.display == d) return following.watch.composited;
    int error_base = 0;
    if (!XFixesQueryExtension(d, &following.watch.event_base, &error_base)) return false;
    following.app = QCoreApplication::instance();
    following.display = d;
    Watch& watch = following.watch;
    watch.display = d;
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(d));
    watch.selection = XInternAtom(d, name.c_str(), False);
    XFixesSelectSelectionInput(d, DefaultRootWindow(d), watch.selection,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    watch.composited = XGetSelectionOwner(d, watch.selection) != None;
    QCoreApplication::instance()->installNativeEventFilter(&watch);
    qAddPostRoutine([] { following.app = nullptr; }); // a later application may take the same address
    return watch.composited;
}

} // namespace native
