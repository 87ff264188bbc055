// What the app's end-to-end tests stand on: a private desktop of a laptop's size (Xvfb and a
// window manager) and, when a test fails, what the app printed, which the session's home takes
// away with it.
#pragma once
#include <cstdio>
#include <gtest/gtest.h>
// Xlib's macros last: they would clash with names above.
#include "tests/desktop/x_session.h"

namespace x_session {

constexpr int screen_width = 1280, screen_height = 800;

// The desktop alone, for tests that prepare the app's home or the desktop before starting it.
class DesktopFixture : public testing::Test {
protected:
    Session session{screen_width, screen_height};

    void SetUp() override { ASSERT_FALSE(session.display_name().empty()) << "Xvfb did not start"; }
    void TearDown() override {
        if (HasFailure()) std::fprintf(stderr, "The app printed:\n%s\n", session.app_log().c_str());
    }
    template <class Condition> bool eventually(Condition condition) { return session.eventually(condition); }
};

// The desktop with the app started on it from a clean home, its window shown.
class AppFixture : public DesktopFixture {
protected:
    void SetUp() override {
        DesktopFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(session.start_app()) << "the mascot window did not appear";
    }
};

} // namespace x_session
