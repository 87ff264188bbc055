// Qt on a private X session, for the native layer's tests: the session's display chosen for
// the Qt application, and waits that let both Qt's events and the X server's work through.
// Xlib's macros come with it: include it after everything else.
#pragma once
#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include "tests/desktop/x_session.h"

namespace x_display {

// The Qt application made after this call opens the session's display through xcb.
inline void use(const x_session::Session& session) {
    setenv("DISPLAY", session.display_name().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
}

inline void settle(const x_session::Session& session, std::chrono::milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        session.settle(std::chrono::milliseconds(5));
    }
}

} // namespace x_display
