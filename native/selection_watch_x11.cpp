#include "native/selection_watch.h"
#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <cstdint>
#include <cstring>
#include <map>
#include <xcb/xcb.h>
// Xlib's macros last: they would clash with names above.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include "native/x11_display.h"

namespace {

// XFixes' selection notify event as it arrives on the wire, in xcb's layout.
struct FixesSelection {
    std::uint8_t response_type, subtype;
    std::uint16_t sequence;
    std::uint32_t window, owner, selection, timestamp, selection_timestamp;
};

struct Followed {
    Window owner = None;
    std::function<void(bool)> changed;
};

// Sees the toolkit's X events before the toolkit handles them, and lets them all pass.
class Watch final : public QAbstractNativeEventFilter {
public:
    Display* display = nullptr;
    int event_base = 0;
    std::map<Atom, Followed> selections;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) != event_base + XFixesSelectionNotify) return false;
        FixesSelection notify;
        std::memcpy(&notify, event, sizeof notify);
        const auto found = selections.find(notify.selection);
        if (found == selections.end()) return false;
        // The owner is asked again, since an owner that ends and one that starts may come in one
        // burst of events.
        const Window owner = XGetSelectionOwner(display, found->first);
        if (owner == found->second.owner) return false;
        found->second.owner = owner;
        if (found->second.changed) found->second.changed(owner != None);
        return false;
    }
};

struct Following {
    const QCoreApplication* app = nullptr;
    Watch watch;
};
Following following;

} // namespace

namespace native {

bool follow_selection(const std::string& prefix, std::function<void(bool)> changed) {
    Display* d = toolkit_display();
    if (!d) return false;
    Watch& watch = following.watch;
    if (following.app != QCoreApplication::instance() || watch.display != d) {
        int error_base = 0;
        if (!XFixesQueryExtension(d, &watch.event_base, &error_base)) return false;
        following.app = QCoreApplication::instance();
        watch.display = d;
        watch.selections.clear();
        QCoreApplication::instance()->installNativeEventFilter(&watch);
        qAddPostRoutine([] { following.app = nullptr; }); // a later application may take the same address
    }
    const Atom selection = XInternAtom(d, (prefix + std::to_string(DefaultScreen(d))).c_str(), False);
    auto [found, added] = watch.selections.try_emplace(selection);
    found->second.changed = std::move(changed);
    if (added) {
        XFixesSelectSelectionInput(d, DefaultRootWindow(d), selection,
                                   XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
        found->second.owner = XGetSelectionOwner(d, selection);
    }
    return found->second.owner != None;
}

bool selection_owned(const std::string& prefix) {
    Display* d = toolkit_display();
    if (!d) return false;
    return XGetSelectionOwner(d, XInternAtom(d, (prefix + std::to_string(DefaultScreen(d))).c_str(), False)) != None;
}

} // namespace native
