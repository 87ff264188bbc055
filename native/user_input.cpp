// The time of the user's newest input, from the toolkit's events: Xlib's names for event types
// would clash with the toolkit's, so this lives apart from the X11 code that reads it.
#include "native/keyboard.h"
#include <QEvent>
#include <QGuiApplication>
#include <QInputEvent>
#include <QObject>

namespace {

class UserInput final : public QObject {
public:
    std::uint64_t time = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::KeyPress:
        case QEvent::KeyRelease: time = static_cast<const QInputEvent*>(event)->timestamp(); break;
        default: break;
        }
        return QObject::eventFilter(watched, event);
    }
};

UserInput& user_input() {
    static UserInput* input = new UserInput; // lives for the process, as the application does
    return *input;
}

} // namespace

namespace native {

void follow_user_input() {
    static const QGuiApplication* followed = nullptr; // a later application is followed anew
    if (!qGuiApp || followed == qGuiApp) return;
    followed = qGuiApp;
    qGuiApp->installEventFilter(&user_input());
}

std::uint64_t newest_user_input() { return user_input().time; }

} // namespace native
