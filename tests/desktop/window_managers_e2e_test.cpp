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
// the mascot's home, up into it; Ctrl+Alt+Space opens its address bar, so the app's notice
// about the taken shortcut opens the panel at the start.
TEST_F(OnAWindowManager, IcewmShowsTheMascotAtHomeOpensThePanelAndLeavesTheKeyboard) {
    ASSERT_NO_FATAL_FAILURE(start_desktop({"icewm"}));
    ASSERT_NO_FATAL_FAILURE(start_app_beside_the_terminal());
    EXPECT_TRUE(session.eventually([&] { return window() == open_panel(); }))
        << "the notice's panel: " << text(window());
    EXPECT_TRUE(terminal_takes("first")) << "the panel the notice opened took the keyboard";

    ASSERT_NO_FATAL_FAILURE(click_mascot()); // closes the notice's panel
    session.xdotool("mousemove 10 10");      // off the window: only the resting shape takes clicks
    EXPECT_TRUE(session.eventually([&] { return resting_input() == mascot_at_home(); }))
        << text(resting_input()) << " in the window at " << text(window());
    EXPECT_NE(window().y, home().y) << "icewm no longer moves the window: this test shows nothing";
    session.save_screen("icewm-closed-light.png");

    ASSERT_NO_FATAL_FAILURE(panel_gives_the_keyboard_back("after"));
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
