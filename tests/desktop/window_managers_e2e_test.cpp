// The app on Debian's other window managers with their own defaults, beside a terminal the user
// types in: icewm, which keeps every window inside the screen and takes Ctrl+Alt+Space for
// itself; fluxbox; xfwm4 with and without its compositor.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <string>
#include <vector>
#include "src/mascot.h"
// Xlib's macros last: they would clash with names above.
#include "tests/desktop/app_fixture.h"
#include <X11/Xatom.h>

namespace {

using namespace std::chrono_literals;
using x_session::Rect;

std::string text_of(const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class OnAWindowManager : public testing::Test {
protected:
    x_session::Session session{x_session::screen_width, x_session::screen_height, {}};
    Window terminal = 0;

    void TearDown() override {
        if (!HasFailure()) return;
        std::fprintf(stderr, "The app printed:\n%s\n", session.app_log().c_str());
        session.save_screen("window-manager-failure.png");
    }

    // The window manager on a session bus (xfwm4 reads its settings over it), then a terminal
    // that writes what is typed in it, line by line, to a file, and holds the keyboard.
    void start_desktop(const std::vector<std::string>& window_manager) {
        ASSERT_FALSE(session.display_name().empty()) << "Xvfb did not start";
        ASSERT_FALSE(session.start_session_bus().empty()) << "no session bus";
        // Xfce's settings daemon started here rather than by the bus, so that it ends with the session.
        if (window_manager[0] == "xfwm4") {
            ASSERT_TRUE(start_service({"/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd"}, "org.xfce.Xfconf"));
        }
        // Fluxbox would open a message about the wallpaper tool it lacks, which takes the keyboard.
        if (window_manager[0] == "fluxbox") {
            std::filesystem::create_directories(session.home() / ".fluxbox");
            std::ofstream(session.home() / ".fluxbox/overlay") << "background: none\n";
        }
        ASSERT_TRUE(session.start_window_manager(window_manager)) << window_manager[0] << " did not start";
        ASSERT_TRUE(session.spawn({"xterm", "-T", "typed", "-e", "sh", "-c", "cat > " + typed_file().string()}));
        ASSERT_TRUE(session.eventually([&] { return (terminal = named("typed")) != 0; })) << "no terminal";
        session.xdotool("windowactivate " + std::to_string(terminal));
        ASSERT_TRUE(session.eventually([&] { return active() == terminal; })) << "the terminal is not active";
    }

    // Starts a D-Bus service and waits until it owns its name on the session bus.
    bool start_service(const std::vector<std::string>& command, const std::string& name) {
        if (!session.spawn(command)) return false;
        const std::string wait =
            "DBUS_SESSION_BUS_ADDRESS='" + session.start_session_bus() + "' gdbus wait --session --timeout 10 " + name;
        return std::system(wait.c_str()) == 0;
    }

    std::filesystem::path typed_file() const { return session.home() / "typed.txt"; }

    // Types a line and waits for the terminal to write it.
    bool terminal_takes(const std::string& line) {
        session.xdotool("type --delay 30 " + line);
        session.xdotool("key Return");
        return session.eventually([&] { return text_of(typed_file()).find(line + "\n") != std::string::npos; });
    }

    Window root() const { return DefaultRootWindow(session.display()); }

    // The root window's property as the items X hands back (32-bit ones as longs); empty when unset.
    std::vector<long> root_property(const char* name, Atom type, long count) const {
        Atom actual = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(session.display(), root(), XInternAtom(session.display(), name, False), 0, count, False,
                           type, &actual, &format, &items, &after, &data);
        std::vector<long> values;
        if (data) values.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + items);
        if (data) XFree(data);
        return values;
    }

    std::optional<Window> active() const {
        const auto values = root_property("_NET_ACTIVE_WINDOW", XA_WINDOW, 1);
        if (values.size() != 1) return std::nullopt;
        return Window(values[0]);
    }

    // The work area the window manager leaves free of its own panels.
    Rect work_area() const {
        const auto v = root_property("_NET_WORKAREA", XA_CARDINAL, 4);
        if (v.size() != 4) return {0, 0, x_session::screen_width, x_session::screen_height};
        return {int(v[0]), int(v[1]), int(v[2]), int(v[3])};
    }

    // A viewable window with that name, at any depth below the root; 0 for none.
    Window named(const std::string& name) const { return session.named_window(name); }

    // The mascot's home in the default place: 116 points from the work area's right, 132 from
    // its bottom.
    x_session::Rect home() const {
        const Rect area = work_area();
        return {area.x + area.width - 116, area.y + area.height - 132, 84, 84};
    }
    Rect window() const { return session.geometry(session.app_window()); }

    // The part of the screen that takes clicks on the closed window: the mascot's hit mask.
    Rect resting_input() const {
        const Rect w = window(), in = session.input_extent(session.app_window());
        return {w.x + in.x, w.y + in.y, in.width, in.height};
    }
    Rect mascot_at_home() const {
        int first = 84, last = -1;
        for (const auto& row : mascot::hit_test::FREE())
            for (int c = 0; c < 84; ++c)
                if (row.test(c)) first = std::min(first, c), last = std::max(last, c);
        return {home().x + first, home().y + 4, last - first + 1, 76};
    }
    // The open panel above a mascot near the screen's bottom, in the compact window's columns.
    Rect open_panel() const {
        const Rect area = work_area();
        return {area.x + area.width - 352, home().y - 402, 352, 486};
    }

    // Presses the mascot at home once the app takes input on its whole window there.
    void click_mascot() {
        session.xdotool("mousemove " + std::to_string(home().x + 42) + " " + std::to_string(home().y + 60));
        ASSERT_TRUE(session.eventually([&] {
            const Rect in = session.input_extent(session.app_window());
            return in.width == window().width && in.height == window().height;
        })) << "the app never saw the pointer over the mascot";
        session.xdotool("click 1");
    }

    // A click on the mascot opens the panel with the keyboard; Escape closes it and gives the
    // keyboard back to the terminal, which takes the line typed next.
    void panel_gives_the_keyboard_back(const std::string& line) {
        ASSERT_NO_FATAL_FAILURE(click_mascot());
        EXPECT_TRUE(session.eventually([&] { return window() == open_panel(); })) << text(window());
        EXPECT_TRUE(session.eventually([&] { return active() == session.app_window(); }));
        session.xdotool("key Escape");
        EXPECT_TRUE(session.eventually([&] { return active() == terminal; })) << "the keyboard was not given back";
        EXPECT_TRUE(terminal_takes(line));
    }

    // The window manager keeps the keyboard on the terminal while the app starts.
    void start_app_beside_the_terminal() {
        ASSERT_TRUE(session.start_app());
        session.settle(1500ms);
        EXPECT_EQ(active(), terminal) << "the app took the keyboard when it appeared";
    }
};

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
