// A test program's own X server, for native tests whose windows take the pointer or the keys:
// on a server shared with other tests, their pointer moves, clicks and key presses reach them.
#pragma once
#include <gtest/gtest.h>
#include <string>
// Xlib's macros last: they would clash with names above.
#include "tests/native/x_display.h"

namespace own_x_server {

inline x_session::Session* session = nullptr;

// The command line of the application made on the server: the program's name alone. Qt keeps
// pointers to it, so it lives as long as the program.
inline int argc = 1;
inline std::string program;
inline char* argv[] = {nullptr, nullptr};

// Ends the X server with the program; the application objects go with the process.
struct Ending : testing::Environment {
    void TearDown() override {
        delete session;
        session = nullptr;
    }
};
inline const auto* const ending = testing::AddGlobalTestEnvironment(new Ending);

// The first call starts Xvfb of the given size with a window manager; every call points Qt's
// xcb platform at it, so an application made afterwards opens its windows there, and a tray
// host started later inherits the display.
inline x_session::Session& start(const std::string& name, int width, int height) {
    if (!session) {
        session = new x_session::Session{width, height};
        program = name;
        argv[0] = program.data();
    }
    x_display::use(*session);
    return *session;
}

} // namespace own_x_server
