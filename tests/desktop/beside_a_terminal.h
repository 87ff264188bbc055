// The app on a desktop of a test's choosing, started beside a terminal the user types in, and
// what a user sees there: where the mascot and the panel stand, whether the screen shows what the
// app's window holds, and where the keyboard goes.
#pragma once
#include <algorithm>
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
#include <X11/Xutil.h>

namespace x_session {

inline std::string text_of(const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class BesideATerminal : public testing::Test {
protected:
    explicit BesideATerminal(int width = screen_width, int height = screen_height)
        : session{width, height, {}}, width(width), height(height) {}

    Session session;
    const int width, height;
    Window terminal = 0;
    std::vector<unsigned long> background; // the screen before the app started

    void TearDown() override {
        if (!HasFailure()) return;
        std::fprintf(stderr, "The app printed:\n%s\n", session.app_log().c_str());
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        std::ranges::replace(name, '/', '-');
        session.save_screen("failure-" + name + ".png");
    }

    // Starts a D-Bus service as a child of the session, so that it ends with it, and waits until
    // it owns its name.
    bool start_service(const std::vector<std::string>& command, const std::string& name) {
        if (!session.spawn(command)) return false;
        const std::string wait =
            "DBUS_SESSION_BUS_ADDRESS='" + session.start_session_bus() + "' gdbus wait --session --timeout 10 " + name;
        return std::system(wait.c_str()) == 0;
    }

    // The window manager on a session bus (xfwm4, kwin and mutter talk over it), then a terminal
    // in the top-left corner, away from the mascot, that writes what is typed in it, line by
    // line, to a file, and holds the keyboard.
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
        ASSERT_TRUE(session.spawn(
            {"xterm", "-geometry", "60x12+0+0", "-T", "typed", "-e", "sh", "-c", "cat > " + typed_file().string()}));
        ASSERT_TRUE(session.eventually([&] { return (terminal = named("typed")) != 0; })) << "no terminal";
        session.xdotool("windowactivate " + std::to_string(terminal));
        ASSERT_TRUE(session.eventually([&] { return active() == terminal; })) << "the terminal is not active";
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
    Window keyboard() const { // the window holding the X input focus
        Window focus = None;
        int revert = 0;
        XGetInputFocus(session.display(), &focus, &revert);
        return focus;
    }

    // The part of the screen the mascot lives in: by default what the window manager leaves free
    // of its own panels, the whole screen where it says nothing.
    virtual Rect work_area() const {
        const auto v = root_property("_NET_WORKAREA", XA_CARDINAL, 4);
        if (v.size() != 4) return {0, 0, width, height};
        return {int(v[0]), int(v[1]), int(v[2]), int(v[3])};
    }

    // A viewable window with that name, at any depth below the root; 0 for none.
    Window named(const std::string& name) const { return session.named_window(name); }

    // The mascot's home in the default place: 116 points from the work area's right, 132 from
    // its bottom.
    Rect home() const {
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
        EXPECT_TRUE(session.eventually([&] { return keyboard() == session.app_window(); }))
            << "the window manager marked the panel active without giving it the keyboard";
        session.xdotool("key Escape");
        EXPECT_TRUE(session.eventually([&] { return window().y == home().y || window() != open_panel(); }))
            << "Escape did not close the panel";
        EXPECT_TRUE(session.eventually([&] { return active() == terminal; })) << "the keyboard was not given back";
        EXPECT_TRUE(terminal_takes(line));
    }

    // The window manager keeps the keyboard on the terminal while the app starts.
    // The screen before the app starts, once it has come to rest: a compositing manager may
    // still be fading out the windows of an app that quit a moment ago (mutter its menu).
    void start_app_beside_the_terminal() {
        background = session.screen();
        for (int looks = 0; looks < 30; ++looks) {
            session.settle(std::chrono::milliseconds(150));
            auto now = session.screen();
            if (now == background) break;
            background = std::move(now);
        }
        ASSERT_TRUE(session.start_app());
        session.settle(std::chrono::milliseconds(1500));
        EXPECT_EQ(active(), terminal) << "the app took the keyboard when it appeared";
    }

    // The viewable windows that say they are docks (i3's bar), in root coordinates.
    std::vector<Rect> bars() const {
        Display* d = session.display();
        const Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
        const Atom dock = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
        std::vector<Rect> found;
        for (Window window : session.windows()) {
            Atom actual = None;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            XGetWindowProperty(d, window, type, 0, 8, False, XA_ATOM, &actual, &format, &items, &after, &data);
            const auto* types = reinterpret_cast<const Atom*>(data);
            const bool is_dock = data && std::find(types, types + items, dock) != types + items;
            if (data) XFree(data);
            if (is_dock && session.viewable(window)) found.push_back(session.geometry(window));
        }
        return found;
    }
    // The places on the screen where the window's opaque pixels fall inside a bar.
    int drawn_over_bars() const {
        const Rect w = window();
        const auto own = window_pixels();
        int over = 0;
        for (const Rect& bar : bars())
            for (int y = std::max(w.y, bar.y); y < std::min(w.y + w.height, bar.y + bar.height); ++y)
                for (int x = std::max(w.x, bar.x); x < std::min(w.x + w.width, bar.x + bar.width); ++x)
                    over += (own[std::size_t(y - w.y) * std::size_t(w.width) + std::size_t(x - w.x)] >> 24) != 0;
        return over;
    }

    // Drags the mascot from where the pointer is to (x, y) as a hand would, in a few steps.
    void drag_to(int from_x, int from_y, int to_x, int to_y) {
        session.xdotool("mousemove " + std::to_string(from_x) + " " + std::to_string(from_y));
        ASSERT_TRUE(session.eventually([&] {
            const Rect in = session.input_extent(session.app_window());
            return in.width == window().width && in.height == window().height;
        })) << "the app never saw the pointer over the mascot";
        session.xdotool("mousedown 1");
        for (int step = 1; step <= 8; ++step) {
            session.settle(std::chrono::milliseconds(40)); // the pace of a hand, which the app polls
            session.xdotool("mousemove " + std::to_string(from_x + (to_x - from_x) * step / 8) + " " +
                            std::to_string(from_y + (to_y - from_y) * step / 8));
        }
        session.settle(std::chrono::milliseconds(40));
        session.xdotool("mouseup 1");
    }

    // The pixels of the app's window, 0xAARRGGBB with the alpha its compositing gives them.
    std::vector<unsigned long> window_pixels() const {
        const Rect w = window();
        std::vector<unsigned long> pixels;
        XImage* image = XGetImage(session.display(), session.app_window(), 0, 0, unsigned(w.width), unsigned(w.height),
                                  AllPlanes, ZPixmap);
        if (!image) return pixels;
        pixels.reserve(std::size_t(w.width) * std::size_t(w.height));
        for (int y = 0; y < w.height; ++y)
            for (int x = 0; x < w.width; ++x) pixels.push_back(XGetPixel(image, x, y));
        XDestroyImage(image);
        return pixels;
    }

    // Compositing managers that paint the desktop's background again may dither it a step or two.
    static bool alike(unsigned long a, unsigned long b) {
        for (const int shift : {0, 8, 16})
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 6) return false;
        return true;
    }

    // Whether the screen shows what the app's window holds, in the window's rectangle: its
    // opaque pixels as they are, and where it is wholly transparent the screen as it was before
    // the app started (no old picture of the mascot or of the panel). Pixels in `skipped`, whose
    // own drawing changes (a bar's clock), and the soft edges of the card are not compared. The
    // description of the differences, empty when there are none.
    std::string screen_differs_from_window(const std::vector<Rect>& skipped = {}) const {
        const Rect w = window();
        const auto own = window_pixels();
        const auto shown = session.screen();
        if (own.size() != std::size_t(w.width) * std::size_t(w.height) || background.size() != shown.size())
            return "the window or the screen could not be read";
        int differing = 0;
        std::string first;
        for (int y = 0; y < w.height; ++y)
            for (int x = 0; x < w.width; ++x) {
                const int sx = w.x + x, sy = w.y + y;
                if (sx < 0 || sy < 0 || sx >= width || sy >= height) continue;
                if (std::ranges::any_of(skipped, [&](const Rect& r) {
                        return sx >= r.x && sx < r.x + r.width && sy >= r.y && sy < r.y + r.height;
                    }))
                    continue;
                const unsigned long pixel = own[std::size_t(y) * std::size_t(w.width) + std::size_t(x)];
                const unsigned long alpha = pixel >> 24;
                const std::size_t at = std::size_t(sy) * std::size_t(width) + std::size_t(sx);
                const unsigned long wanted = alpha == 0xFF ? pixel & 0xFFFFFF : background[at];
                if ((alpha != 0 && alpha != 0xFF) || alike(shown[at], wanted)) continue;
                if (differing++ == 0) {
                    char where[96];
                    std::snprintf(where, sizeof where, "%06lx instead of %06lx at %d,%d", shown[at], wanted, sx, sy);
                    first = where;
                }
            }
        return differing == 0 ? std::string() : std::to_string(differing) + " pixels differ, the first " + first;
    }

    // Whether the screen comes to show what the window holds, and still does a moment later.
    void expect_screen_shows_the_window(const std::string& state, const std::vector<Rect>& skipped = {}) {
        SCOPED_TRACE(state);
        std::string differences;
        EXPECT_TRUE(session.eventually([&] { return (differences = screen_differs_from_window(skipped)).empty(); }))
            << differences;
        session.settle(std::chrono::milliseconds(400));
        differences = screen_differs_from_window(skipped);
        EXPECT_TRUE(differences.empty()) << "a moment later: " << differences;
    }
};

} // namespace x_session
