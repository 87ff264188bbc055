// The app on the window managers of Debian's two biggest desktops, KDE's kwin (compositing on
// and off) and GNOME's mutter, and on the tiling i3 with Debian's configuration and its bar,
// beside a terminal the user types in: one mascot at home, the panel drawn and holding the
// keyboard from the first click, the keyboard back in the terminal after Escape, and nothing
// drawn over a bar.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <gtest/gtest.h>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>
// Xlib's macros last: they would clash with names above.
#include "tests/desktop/beside_a_terminal.h"

namespace {

using namespace std::chrono_literals;
using x_session::Rect;

enum class Shell { Kwin, KwinUncomposited, I3, Mutter };

std::string name_of(Shell shell) {
    switch (shell) {
    case Shell::Kwin: return "Kwin";
    case Shell::KwinUncomposited: return "KwinWithoutCompositing";
    case Shell::I3: return "I3";
    case Shell::Mutter: return "Mutter";
    }
    return {};
}
void PrintTo(Shell shell, std::ostream* out) { *out << name_of(shell); }

// Debian's i3 configuration without its autostart lines, which start programs of other packages
// (a screen locker, a network applet).
std::string i3_configuration() {
    std::ifstream in("/etc/i3/config");
    std::ostringstream kept;
    for (std::string line; std::getline(in, line);)
        if (!line.starts_with("exec")) kept << line << '\n';
    return kept.str();
}

class OnADesktop : public x_session::BesideATerminal, public testing::WithParamInterface<Shell> {
protected:
    void start_shell() {
        switch (GetParam()) {
        case Shell::Kwin: return start_desktop({"kwin_x11"});
        case Shell::KwinUncomposited:
            session.write_home_file("config/kwinrc", "[Compositing]\nEnabled=false\n");
            return start_desktop({"kwin_x11"});
        case Shell::I3:
            session.write_home_file("i3.conf", i3_configuration());
            return start_desktop({"i3", "-c", (session.home() / "i3.conf").string()});
        case Shell::Mutter: return start_desktop({"mutter", "--x11", "--sm-disable"});
        }
    }
    bool composited() const { return GetParam() == Shell::Kwin || GetParam() == Shell::Mutter; }

    // The screen above the bars: i3 publishes no work area of its own.
    Rect work_area() const override {
        Rect area{0, 0, width, height};
        for (const Rect& bar : bars())
            if (bar.y > height / 2) area.height = std::min(area.height, bar.y);
        return area;
    }
    // What changes on the screen beside the app: the bars' clocks, and the terminal's border,
    // which takes another colour when the keyboard leaves it (i3 tiles it under the mascot).
    std::vector<Rect> changing() const {
        std::vector<Rect> skipped = bars();
        Window frame = terminal;
        for (Window up = session.parent(frame); up && up != root(); up = session.parent(frame)) frame = up;
        const Rect outer = session.geometry(frame), inner = session.geometry(terminal);
        skipped.push_back({outer.x, outer.y, outer.width, inner.y - outer.y});
        skipped.push_back(
            {outer.x, inner.y + inner.height, outer.width, outer.y + outer.height - inner.y - inner.height});
        skipped.push_back({outer.x, outer.y, inner.x - outer.x, outer.height});
        skipped.push_back(
            {inner.x + inner.width, outer.y, outer.x + outer.width - inner.x - inner.width, outer.height});
        return skipped;
    }
};

TEST_P(OnADesktop, ShowsOneMascotAndAPanelThatTakesTheKeyboardAndGivesItBack) {
    ASSERT_NO_FATAL_FAILURE(start_shell());
    ASSERT_EQ(session.composited(), composited()) << "the desktop does not draw the screen as this test says";
    ASSERT_TRUE(session.turn_animations_off()) << "the settings portal did not start";
    ASSERT_NO_FATAL_FAILURE(start_app_beside_the_terminal());
    const std::string name = name_of(GetParam());

    session.xdotool("mousemove 10 400");
    EXPECT_TRUE(session.eventually([&] { return resting_input() == mascot_at_home(); }))
        << text(resting_input()) << " in the window at " << text(window());
    expect_screen_shows_the_window("at rest", changing());
    EXPECT_EQ(drawn_over_bars(), 0);

    ASSERT_NO_FATAL_FAILURE(click_mascot());
    ASSERT_TRUE(session.eventually([&] { return window() == open_panel(); })) << text(window());
    EXPECT_TRUE(session.eventually([&] { return keyboard() == session.app_window(); }))
        << "the panel a click opened did not get the keyboard";
    expect_screen_shows_the_window("the panel a click opened", changing());
    EXPECT_EQ(drawn_over_bars(), 0);
    session.save_screen("panel-" + name + "-light.png");

    session.xdotool("key Escape");
    EXPECT_TRUE(session.eventually([&] { return active() == terminal; })) << "the keyboard was not given back";
    EXPECT_TRUE(terminal_takes("typed"));
    session.xdotool("mousemove 10 400");
    EXPECT_TRUE(session.eventually([&] { return resting_input() == mascot_at_home(); }))
        << "Escape did not close the panel: " << text(window());
}

INSTANTIATE_TEST_SUITE_P(Desktops, OnADesktop,
                         testing::Values(Shell::Kwin, Shell::KwinUncomposited, Shell::I3, Shell::Mutter),
                         [](const auto& info) { return name_of(info.param); });

} // namespace

// i3bar's tray takes the icon in by XEmbed into a slot of the bar's height, 16 pixels square or
// less with Debian's configuration: too small for the wordmark, which would read "w▮z", so the
// slot shows Lumo's face.
class InI3barsTray : public x_session::BesideATerminal {};

TEST_F(InI3barsTray, TheIconIsLumosFace) {
    session.write_home_file("i3.conf", i3_configuration());
    ASSERT_NO_FATAL_FAILURE(start_desktop({"i3", "-c", (session.home() / "i3.conf").string()}));
    // i3bar keeps its tray on the primary output, which Xvfb does not name (and names only once
    // a window manager runs).
    ASSERT_EQ(std::system(("DISPLAY=" + session.display_name() + " xrandr --output screen --primary").c_str()), 0);
    const Atom tray = XInternAtom(session.display(), "_NET_SYSTEM_TRAY_S0", False);
    ASSERT_TRUE(session.eventually([&] { return XGetSelectionOwner(session.display(), tray) != None; }))
        << "i3bar shows no tray";
    ASSERT_NO_FATAL_FAILURE(start_app_beside_the_terminal());
    // The item's own small window of the app's, which i3bar took in.
    const auto icon = [&]() -> std::optional<Rect> {
        for (Window window : session.windows())
            if (session.of_app_class(window) && session.parent(window) != root() && session.viewable(window) &&
                session.geometry(window).width <= 32)
                return session.geometry(window);
        return std::nullopt;
    };
    std::optional<Rect> slot;
    ASSERT_TRUE(session.eventually([&] { return (slot = icon()).has_value(); })) << "the bar's tray took no icon";
    // What the screen shows in the slot that differs from the bar around it.
    const auto painted_in = [&](const Rect& r) {
        const auto screen = session.screen();
        const auto at = [&](int x, int y) { return screen[std::size_t(y) * std::size_t(width) + std::size_t(x)]; };
        const unsigned long bar = at(r.x - 1, r.y);
        int left = width, top = height, right = -1, bottom = -1;
        for (int y = r.y; y < r.y + r.height; ++y)
            for (int x = r.x; x < r.x + r.width; ++x)
                if (!alike(at(x, y), bar))
                    left = std::min(left, x), top = std::min(top, y), right = std::max(right, x),
                    bottom = std::max(bottom, y);
        return right < 0 ? Rect{} : Rect{left, top, right - left + 1, bottom - top + 1};
    };
    Rect painted;
    const auto face_sized = [&] {
        painted = painted_in(*slot);
        return painted.height >= 11 && painted.width >= 11;
    };
    EXPECT_TRUE(session.eventually(face_sized))
        << "in the slot " << text(*slot) << " the icon covers " << text(painted);
    session.save_screen("tray-i3bar-dark.png");
}

// mutter over several starts of the app, the later ones with two more desktops beside it whose
// apps keep the machine busy, as several desktops tried at once do: at each start one mascot at
// home, and the panel drawn and holding the keyboard on the first click.
class OnMutterStartAfterStart : public x_session::BesideATerminal {};

TEST_F(OnMutterStartAfterStart, ShowsOneMascotAndDrawsThePanelOnTheFirstClick) {
    ASSERT_NO_FATAL_FAILURE(start_desktop({"mutter", "--x11", "--sm-disable"}));
    ASSERT_TRUE(session.composited());
    ASSERT_TRUE(session.turn_animations_off()) << "the settings portal did not start";
    std::vector<std::unique_ptr<x_session::Session>> beside;
    constexpr int starts = 6;
    for (int start = 1; start <= starts; ++start) {
        SCOPED_TRACE("start " + std::to_string(start) + (beside.empty() ? " alone" : " beside two busy desktops"));
        while (start > starts / 2 && beside.size() < 2) {
            auto other = std::make_unique<x_session::Session>(x_session::screen_width, x_session::screen_height);
            ASSERT_FALSE(other->display_name().empty()) << "Xvfb did not start";
            ASSERT_TRUE(other->start_compositor()) << "xcompmgr did not start";
            ASSERT_TRUE(other->start_app()) << "the app beside did not start";
            beside.push_back(std::move(other));
        }
        ASSERT_NO_FATAL_FAILURE(start_app_beside_the_terminal());
        session.xdotool("mousemove 10 400");
        EXPECT_TRUE(session.eventually([&] { return resting_input() == mascot_at_home(); }))
            << text(resting_input()) << " in the window at " << text(window());
        expect_screen_shows_the_window("at rest");
        ASSERT_NO_FATAL_FAILURE(click_mascot());
        ASSERT_TRUE(session.eventually([&] { return window() == open_panel(); })) << text(window());
        EXPECT_TRUE(session.eventually([&] { return keyboard() == session.app_window(); }));
        expect_screen_shows_the_window("the panel a click opened");
        session.xdotool("key Escape");
        EXPECT_TRUE(session.eventually([&] { return active() == terminal; })) << "the keyboard was not given back";
        EXPECT_TRUE(terminal_takes("start" + std::to_string(start)));
        // Quit as a user does: "Salir de WEZ Pet", the menu's last row, with the pointer resting
        // on the mascot, where the next start's mascot appears.
        const int windows = session.visible_windows_of_app();
        session.xdotool("click 3");
        ASSERT_TRUE(session.eventually([&] { return session.visible_windows_of_app() > windows; })) << "no menu";
        session.xdotool("key Up Return");
        EXPECT_TRUE(session.wait_for_app_end(10s)) << "the app did not quit from its menu";
        if (HasFailure()) break;
    }
}

// One X screen of 2560 x 800 split into two monitors side by side, as xrandr --setmonitor makes
// it, with a 30-pixel tint2 bar along the bottom of each, on openbox: the window manager's one
// work area spans both, so the app works out each monitor's own from the bars' claims.
class OnTwoMonitors : public x_session::BesideATerminal {
protected:
    static constexpr int monitor_width = x_session::screen_width, bar_height = 30;
    OnTwoMonitors() : BesideATerminal(2 * monitor_width, x_session::screen_height) {}

    void SetUp() override {
        ASSERT_FALSE(session.display_name().empty()) << "Xvfb did not start";
        const std::string xrandr = "DISPLAY=" + session.display_name() + " xrandr --setmonitor ";
        const std::string size = std::to_string(monitor_width) + "/338x" + std::to_string(height) + "/211+";
        ASSERT_EQ(std::system((xrandr + "'*Left' " + size + "0+0 screen").c_str()), 0);
        ASSERT_EQ(std::system((xrandr + "Right " + size + std::to_string(monitor_width) + "+0 none").c_str()), 0);
        ASSERT_NO_FATAL_FAILURE(start_desktop({"openbox", "--sm-disable"}));
        // A bar of one dark colour, which the pictures show.
        session.write_home_file("tint2rc", "rounded = 0\nborder_width = 0\nbackground_color = #303040 100\n"
                                           "panel_background_id = 1\npanel_items = T\npanel_size = 100% " +
                                               std::to_string(bar_height) +
                                               "\npanel_position = bottom center horizontal\npanel_monitor = all\n"
                                               "strut_policy = follow_size\n");
        ASSERT_TRUE(session.spawn({"tint2", "-c", (session.home() / "tint2rc").string()}));
        ASSERT_TRUE(session.eventually([&] { return bars().size() == 2; })) << "tint2 shows no bar on each monitor";
        ASSERT_TRUE(session.turn_animations_off()) << "the settings portal did not start";
    }
    // Where the mascot lives at first: the left monitor, which is the primary one, above its bar.
    Rect work_area() const override { return {0, 0, monitor_width, height - bar_height}; }
    std::filesystem::path position_file() const { return session.home() / "config/wez/desktop-pet/position.json"; }
};

TEST_F(OnTwoMonitors, TheMascotAndThePanelStayAboveTheBarOfEachMonitor) {
    ASSERT_NO_FATAL_FAILURE(start_app_beside_the_terminal());
    session.xdotool("mousemove 10 400");
    EXPECT_TRUE(session.eventually([&] { return resting_input() == mascot_at_home(); }))
        << text(resting_input()) << " in the window at " << text(window());
    expect_screen_shows_the_window("at rest", bars());
    ASSERT_NO_FATAL_FAILURE(click_mascot());
    EXPECT_TRUE(session.eventually([&] { return window() == open_panel(); })) << text(window());
    EXPECT_TRUE(session.eventually([&] { return keyboard() == session.app_window(); }));
    expect_screen_shows_the_window("the panel a click opened", bars());
    EXPECT_EQ(drawn_over_bars(), 0);
    session.xdotool("key Escape");
    ASSERT_TRUE(session.eventually([&] { return active() == terminal; })) << "the panel did not close";
    EXPECT_TRUE(terminal_takes("typed"));

    // Dragged down onto the right monitor's bar, the mascot stops on it, and so does its panel.
    const int bottom = height - bar_height - 84;
    ASSERT_NO_FATAL_FAILURE(drag_to(home().x + 42, home().y + 60, monitor_width + 500, height - 5));
    ASSERT_TRUE(session.eventually([&] {
        return x_session::text_of(position_file()).find("," + std::to_string(bottom) + "]") != std::string::npos;
    })) << "the mascot was dropped at "
        << x_session::text_of(position_file());
    session.xdotool("mousemove " + std::to_string(monitor_width + 200) + " 400");
    EXPECT_TRUE(session.eventually([&] { return drawn_over_bars() == 0; })) << drawn_over_bars() << " pixels";
    const Rect resting = resting_input();
    session.xdotool("mousemove " + std::to_string(resting.x + resting.width / 2) + " " +
                    std::to_string(resting.y + resting.height / 2));
    ASSERT_TRUE(session.eventually([&] { return session.input_extent(session.app_window()).width == window().width; }));
    session.xdotool("click 1");
    ASSERT_TRUE(session.eventually([&] { return window().height == 486 && window().y == bottom - 402; }))
        << "the panel on the right monitor: " << text(window());
    EXPECT_EQ(drawn_over_bars(), 0);
    session.save_screen("panel-two_monitors-light.png");
}
