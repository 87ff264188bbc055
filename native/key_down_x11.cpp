// The key-press sequence number: an event filter on the window numbers each key press as it
// passes, so that a handler asking twice about the same press gets the same number.
#include "native/key_down.h"
#include <QEvent>
#include <QWindow>
#include "native/window.h"

namespace {

// Numbers key presses as the window's event filter sees them pass.
class KeyWatch final : public QObject {
public:
    std::uint64_t sequence = 0;
    bool in_key_down = false;

protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (!in_key_down || event != m_last) ++sequence;
            m_last = event;
            in_key_down = true;
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
        case QEvent::KeyRelease: in_key_down = false; break;
        default: break;
        }
        return QObject::eventFilter(target, event);
    }

private:
    const QEvent* m_last = nullptr;
};

KeyWatch* key_watch() {
    static KeyWatch* watch = new KeyWatch;
    return watch;
}

} // namespace

namespace native {
void watch_keys(QWindow& window) { window.installEventFilter(key_watch()); }
} // namespace native

extern "C" {

std::uint64_t pet_key_down_id(void) {
    const KeyWatch* watch = key_watch();
    return watch->in_key_down ? watch->sequence : 0;
}

} // extern "C"
