// The app on Debian's other window managers with their own defaults, beside a terminal the user
// types in: icewm, which keeps every window inside the screen and takes Ctrl+Alt+Space for
// itself; fluxbox; xfwm4 with and without its compositor.
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <vector>
// Xlib's macros last: they would clash with names above.
#include "tests/desktop/beside_a_terminal.h"

namespace {

using namespace std::chrono_literals;
using x_session::Rect;

class OnAWindowManager : public x_session::BesideATerminal {};

// icewm's defaults: LimitPosition moves the compact window, which reaches below the screen at
// the mascot's home, up into it; Ctrl+Alt+Space opens its address bar. The app says once, by a
// notification (Xfce's daemon shows it here), that the key is taken; no start opens the panel.
TEST_F(OnAWindowManager, IcewmShowsTheMascotAtHomeAndTellsOnceThatTheHotKeyIsTaken) {
    ASSERT_NO_FATAL_FAILURE(start_desktop({"icewm"}));
    ASSERT_TRUE(
        start_service({"/usr/lib/x86_64-linux-gnu/xfce4/notifyd/xfce4-notifyd"}, "org.freedesktop.Notifications"))
        << "xfce4-notifyd did not start";
    const auto bubble = [&] { return session.named_window("xfce4-notifyd", 40) != 0; };
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "the first start" : "a later start");
        ASSERT_NO_FATAL_FAILURE(start_app_beside_the_terminal());
        session.xdotool("mousemove 10 10"); // off the window: only the resting shape takes clicks
        EXPECT_TRUE(session.eventually([&] { return resting_input() == mascot_at_home(); }))
            << "the panel opened by itself, or the mascot is not at home: " << text(resting_input())
            << " in the window at " << text(window());
        if (first) {
            EXPECT_TRUE(session.eventually(bubble)) << "no notification of the taken hot key";
            EXPECT_NE(window().y, home().y) << "icewm no longer moves the window: this test shows nothing";
            session.save_screen("icewm-closed-light.png");
        }
        EXPECT_TRUE(terminal_takes(first ? "first" : "again")) << "the start took the keyboard";
        ASSERT_NO_FATAL_FAILURE(panel_gives_the_keyboard_back(first ? "after" : "after-again"));
        if (!first) {
            EXPECT_FALSE(bubble()) << "a later start told of the hot key again";
        }
        session.stop_app();
        // The daemon's bubble goes by itself after ten seconds.
        ASSERT_TRUE(session.eventually([&] { return !bubble(); })) << "the bubble stays";
    }
}

// A click on the mascot gives the panel the keyboard; Escape closes it and gives the keyboard
// back to the terminal, which takes what is typed next.
class KeyboardGoesBack : public OnAWindowManager, public testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(KeyboardGoesBack, ToTheWindowThatHadItWhenThePanelCloses) {
    ASSERT_NO_FATAL_FAILURE(start_desktop(GetParam()));
    ASSERT_NO_FATAL_FAILURE(start_app_beside_the_terminal());
    ASSERT_NO_FATAL_FAILURE(panel_gives_the_keyboard_back("typed"));
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, KeyboardGoesBack,
                         testing::Values(std::vector<std::string>{"fluxbox"},
                                         std::vector<std::string>{"xfwm4", "--compositor=off"},
                                         std::vector<std::string>{"xfwm4", "--compositor=on"}),
                         [](const auto& info) {
                             return info.param.size() == 1               ? info.param[0]
                                    : info.param[1] == "--compositor=on" ? "xfwm4Composited"
                                                                         : "xfwm4";
                         });

} // namespace
