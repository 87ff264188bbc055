// The app beside Xfce's own parts with their defaults: its notification daemon, which shows a
// notification's actions as buttons, and its panel, whose status tray takes the icon over D-Bus
// (StatusNotifierItem) and scales it into a square slot.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>
// Xlib's macros last: they would clash with names above.
#include "tests/desktop/app_fixture.h"
#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;
using x_session::Rect;

constexpr const char* xfconfd = "/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd";
constexpr const char* notifyd = "/usr/lib/x86_64-linux-gnu/xfce4/notifyd/xfce4-notifyd";

// One xfce4-panel panel holding the status tray, at `position` (xfconf's p=: 6 along the top,
// 10 along the bottom), as a user's first panel would be.
void configure_panel(const std::filesystem::path& home, const std::string& position) {
    const auto config = home / "config/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml";
    std::filesystem::create_directories(config.parent_path());
    std::ofstream(config) << R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=)"
                          << position << R"(;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="26"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
)";
}

class BesideXfce : public x_session::DesktopFixture {
protected:
    void SetUp() override {
        DesktopFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_FALSE(session.start_session_bus().empty()) << "no session bus";
        // The accessibility bus, through which the daemon's button is found.
        ASSERT_NE(session.spawn({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}), 0);
    }

    // Starts a D-Bus service as a child of the session, so that it ends with it, and waits
    // until it owns its name.
    bool start_service(const std::vector<std::string>& command, const std::string& name) {
        if (!session.spawn(command)) return false;
        const std::string wait =
            "DBUS_SESSION_BUS_ADDRESS='" + session.start_session_bus() + "' gdbus wait --session --timeout 10 " + name;
        return std::system(wait.c_str()) == 0;
    }

    // A viewable window with that name at any depth below the root, with its place; none as 0.
    std::pair<Window, Rect> named(const std::string& name) const {
        const Window w = session.named_window(name, 40);
        return {w, w ? session.geometry(w) : Rect{}};
    }
};

// An alert reached at the first prices: the daemon shows it with the app's one action as a
// button, "Abrir"; a click on it opens the panel on "Alertas".
TEST_F(BesideXfce, TheAlertsButtonOpensTheAlertsPage) {
    ASSERT_TRUE(start_service({notifyd}, "org.freedesktop.Notifications")) << "xfce4-notifyd did not start";
    session.write_home_file("config/wez/desktop-pet/watchlist.json",
                            R"({"alerts":[{"key":"BTC","target":"1","metric":"Price","above":true,"reached":false}]})");
    ASSERT_TRUE(session.start_app());

    std::pair<Window, Rect> bubble;
    ASSERT_TRUE(eventually([&] { return (bubble = named("xfce4-notifyd")).first != 0; })) << "no notification";
    // The bubble fades in where the daemon places it; then its button is where the daemon says.
    ASSERT_TRUE(session.holds_still(bubble.first, 300ms)) << "the bubble never came to rest";
    const auto button = session.centre_of("Abrir", "xfce4-notifyd");
    ASSERT_TRUE(button.has_value()) << button.error();
    session.save_screen("alert-xfce4-notifyd-light.png");
    session.xdotool("mousemove " + std::to_string(button->first) + " " + std::to_string(button->second) + " click 1");

    const Rect opened{x_session::screen_width - 352, x_session::screen_height - 132 - 402, 352, 486};
    EXPECT_TRUE(eventually([&] { return session.geometry(session.app_window()) == opened; }))
        << text(session.geometry(session.app_window()));
    // The tabs' underline, in the light palette's accent, under "Alertas" and not "Mi lista".
    constexpr unsigned long accent = 0x2309D6;
    EXPECT_TRUE(eventually([&] {
        return session.pixel(session.app_window(), 176, 87) == accent &&
               session.pixel(session.app_window(), 58, 87) != accent;
    })) << "the page the click opened is not Alertas";
}

// The panel's tray draws the square face at its size: at least 12 pixels tall.
TEST_F(BesideXfce, ThePanelsTrayShowsAReadableIcon) {
    configure_panel(session.home(), "6"); // along the top
    ASSERT_TRUE(start_service({xfconfd}, "org.xfce.Xfconf")) << "xfconfd did not start";
    ASSERT_TRUE(start_service({"xfce4-panel"}, "org.kde.StatusNotifierWatcher")) << "xfce4-panel did not start";
    ASSERT_TRUE(session.start_app());

    // What differs from the panel's background in its strip at the top is the icon.
    constexpr int strip = 24;
    Rect painted;
    const auto measure = [&] {
        const auto screen = session.screen();
        std::map<unsigned long, int> seen;
        for (int y = 0; y < strip; ++y)
            for (int x = 0; x < x_session::screen_width; ++x)
                ++seen[screen[std::size_t(y * x_session::screen_width + x)]];
        const unsigned long background =
            std::ranges::max_element(seen, {}, [](const auto& entry) { return entry.second; })->first;
        int left = x_session::screen_width, top = strip, right = -1, bottom = -1;
        for (int y = 0; y < strip; ++y)
            for (int x = 0; x < x_session::screen_width; ++x)
                if (screen[std::size_t(y * x_session::screen_width + x)] != background) {
                    left = std::min(left, x), top = std::min(top, y);
                    right = std::max(right, x), bottom = std::max(bottom, y);
                }
        painted = right < 0 ? Rect{} : Rect{left, top, right - left + 1, bottom - top + 1};
        return painted.height >= 12;
    };
    EXPECT_TRUE(eventually(measure)) << "the icon's painted pixels: " << text(painted);
    EXPECT_LE(painted.width, 24) << "more than the icon differs from the panel: " << text(painted);
    session.save_screen("tray-xfce4-panel-light.png");
}

// Xfce on a screen of two device pixels a point (Xft.dpi 192), its panel along the bottom: the menu
// a double click on the mascot opens at the pointer stays on the screen, above the panel.
class OnADenseXfce : public testing::Test {
protected:
    static constexpr int scale = 2;
    x_session::Session session{scale * x_session::screen_width, scale* x_session::screen_height, {}};

    void TearDown() override {
        if (HasFailure()) std::fprintf(stderr, "The app printed:\n%s\n", session.app_log().c_str());
    }
    bool start_service(const std::vector<std::string>& command, const std::string& name) {
        if (!session.spawn(command)) return false;
        const std::string wait =
            "DBUS_SESSION_BUS_ADDRESS='" + session.start_session_bus() + "' gdbus wait --session --timeout 10 " + name;
        return std::system(wait.c_str()) == 0;
    }
    // The viewable windows of the app other than its main one, such as its menu.
    std::vector<Rect> popups() const {
        std::vector<Rect> found;
        Window r, parent, *children = nullptr;
        unsigned int count = 0;
        XQueryTree(session.display(), DefaultRootWindow(session.display()), &r, &parent, &children, &count);
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes a{};
            if (session.of_app_class(children[i]) && children[i] != session.app_window() &&
                XGetWindowAttributes(session.display(), children[i], &a) && a.map_state == IsViewable &&
                a.override_redirect && a.width > 20)
                found.push_back(session.geometry(children[i]));
        }
        if (children) XFree(children);
        return found;
    }
};

TEST_F(OnADenseXfce, TheMenuAtTheMascotStaysAboveThePanel) {
    ASSERT_FALSE(session.display_name().empty()) << "Xvfb did not start";
    session.set_resources("Xft.dpi:\t192\n");
    ASSERT_FALSE(session.start_session_bus().empty()) << "no session bus";
    configure_panel(session.home(), "10"); // along the bottom
    ASSERT_TRUE(start_service({xfconfd}, "org.xfce.Xfconf")) << "xfconfd did not start";
    ASSERT_TRUE(session.start_window_manager({"xfwm4"})) << "xfwm4 did not start";
    ASSERT_TRUE(start_service({"xfce4-panel"}, "org.kde.StatusNotifierWatcher")) << "xfce4-panel did not start";
    ASSERT_TRUE(session.start_app());

    // The work area xfwm4 leaves above the panel, in device pixels.
    int free_bottom = scale * x_session::screen_height;
    ASSERT_TRUE(session.eventually([&] {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(session.display(), DefaultRootWindow(session.display()),
                           XInternAtom(session.display(), "_NET_WORKAREA", False), 0, 4, False, XA_CARDINAL, &type,
                           &format, &items, &after, &data);
        if (data && items == 4) {
            const auto* area = reinterpret_cast<const long*>(data);
            free_bottom = int(area[1] + area[3]);
        }
        if (data) XFree(data);
        return free_bottom < scale * x_session::screen_height;
    })) << "xfwm4 leaves no room for the panel";
    // The mascot at home, found by what takes clicks on the closed window, double-clicked.
    session.xdotool("mousemove 10 10");
    Rect mascot;
    ASSERT_TRUE(session.eventually([&] {
        const Rect w = session.geometry(session.app_window()), in = session.input_extent(session.app_window());
        mascot = {w.x + in.x, w.y + in.y, in.width, in.height};
        return in.width > 0 && in.width < w.width;
    }));
    session.xdotool("mousemove " + std::to_string(mascot.x + mascot.width / 2) + " " +
                    std::to_string(mascot.y + mascot.height * 2 / 3));
    ASSERT_TRUE(session.eventually([&] {
        return session.input_extent(session.app_window()).width == session.geometry(session.app_window()).width;
    })) << "the app never saw the pointer over the mascot";
    session.xdotool("click --repeat 2 --delay 80 1");
    std::vector<Rect> menus;
    ASSERT_TRUE(session.eventually([&] { return !(menus = popups()).empty(); })) << "no menu";
    EXPECT_LE(menus.front().y + menus.front().height, free_bottom)
        << "the menu " << text(menus.front()) << " runs over the panel, which starts at " << free_bottom;
    session.save_screen("menu-xfce-2x-light.png");
}

} // namespace
