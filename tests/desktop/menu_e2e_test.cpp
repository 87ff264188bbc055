// The menu the mascot opens at the pointer, on a real desktop: wherever the mascot sits, the
// menu's window leaves the pointer outside, so that the clicks that opened it choose nothing.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <vector>
#include "src/mascot.h"
// Xlib's macros last: they would clash with names above.
#include "tests/desktop/app_fixture.h"

namespace {

using namespace std::chrono_literals;
using x_session::Rect, x_session::screen_width, x_session::screen_height;

constexpr int revealed_x = screen_width - 84; // a mascot docked right, out while pointed at

bool contains(const Rect& r, int x, int y) { return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height; }

class MenuAtThePointer : public x_session::DesktopFixture {
protected:
    // Starts the app with the mascot docked at the right edge, its top at that height.
    void start_docked_right(int sprite_y) {
        session.stop_app();
        const auto file = session.home() / "config/wez/desktop-pet/position.json";
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << R"({"position":[)" << revealed_x << "," << sprite_y
                            << R"(],"dock":"Right","panel_size":{"width":352,"height":390}})";
        ASSERT_TRUE(session.start_app()) << "the mascot window did not appear";
    }

    // The mapped popup windows on the root (the app's menus), in root coordinates.
    std::vector<Rect> menus() const {
        Display* d = session.display();
        XSync(d, False);
        Window root, parent, *children = nullptr;
        unsigned int count = 0;
        XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count);
        std::vector<Rect> found;
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(d, children[i], &a) && a.override_redirect && a.map_state == IsViewable &&
                a.width > 40 && a.height > 40)
                found.push_back({a.x, a.y, a.width, a.height});
        }
        if (children) XFree(children);
        return found;
    }
    std::pair<int, int> pointer() const {
        Window root, child;
        int x = 0, y = 0, wx, wy;
        unsigned int mask;
        XQueryPointer(session.display(), DefaultRootWindow(session.display()), &root, &child, &x, &y, &wx, &wy, &mask);
        return {x, y};
    }
    // The whole screen in the build's shots folder, for a person to look at.
    void save_screen(const std::string& name) const {
        const char* build = std::getenv("WEZ_BINARY_DIR");
        const auto folder = (build ? std::filesystem::path(build) : std::filesystem::current_path()) / "shots";
        std::filesystem::create_directories(folder);
        const std::string command =
            "import -display " + session.display_name() + " -window root '" + (folder / name).string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }
    bool app_runs() const { return session.app() && waitpid(session.app(), nullptr, WNOHANG) == 0; }

    // A point of the mascot docked right that every picture of it paints, in the sprite's square:
    // without a compositing manager the window is cut to the picture shown, so a click lands only
    // where that picture is painted, and the mascot breathes, sways and leans under the pointer.
    static std::pair<int, int> always_painted() {
        constexpr int side = mascot::side;
        std::vector<bool> painted(std::size_t(side * side), true);
        mascot::Frame frame;
        for (std::uint8_t mood : {mascot::mood::awake, mascot::mood::resting, mascot::mood::blush, mascot::mood::busy,
                                  mascot::mood::trouble, mascot::mood::alert})
            for (std::uint8_t badge : {0, 1, 2})
                for (std::int8_t look : {-100, 0, 100})
                    for (std::uint64_t t = 0; t < 12000; t += 16) {
                        mascot::idle_frame(frame, mood, t, look, look, 1, badge);
                        for (std::size_t i = 0; i < painted.size(); ++i)
                            painted[i] = painted[i] && frame.pixels[i] != 0;
                    }
        std::pair<int, int> best{-1, -1};
        int nearest = side * side;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const int distance = (x - side / 2) * (x - side / 2) + (y - 56) * (y - 56); // the body's middle
                if (painted[std::size_t(y * side + x)] && distance < nearest) nearest = distance, best = {x, y};
            }
        return best;
    }

    // Points at the body of the docked mascot, once it has come out and the app sees the pointer.
    void point_at_mascot(int sprite_y) {
        static const auto [column, row] = always_painted();
        ASSERT_GE(column, 0) << "no point of the mascot is painted in every picture";
        session.xdotool("mousemove " + std::to_string(revealed_x + column) + " " + std::to_string(sprite_y + row));
        const Window w = session.app_window();
        ASSERT_TRUE(eventually([&] {
            const Rect whole{0, 0, session.geometry(w).width, session.geometry(w).height};
            return session.input_extent(w) == whole;
        })) << "the app did not see the pointer on the mascot";
        // Then until the mascot has come all the way out: the two clicks of a double click on a
        // window still sliding land at two places of it, which is no double click.
        Rect last{};
        ASSERT_TRUE(eventually([&] {
            const Rect now = session.geometry(w);
            const bool still = now == last;
            last = now;
            return still;
        })) << "the mascot did not come to rest";
    }
};

struct Gesture {
    const char* name;
    const char* xdotool;
};
constexpr Gesture gestures[] = {
    {"double click", "click --repeat 2 --delay 80 1"},
    {"right click", "click 3"},
    {"Control-click", "keydown ctrl click 1 keyup ctrl"},
};

TEST_F(MenuAtThePointer, OpensBesideThePointerAndATripleClickKeepsTheApp) {
    for (const int sprite_y : {0, (screen_height - 84) / 2, screen_height - 84}) {
        SCOPED_TRACE("sprite at y " + std::to_string(sprite_y));
        start_docked_right(sprite_y);
        point_at_mascot(sprite_y);
        for (const auto& gesture : gestures) {
            SCOPED_TRACE(gesture.name);
            session.xdotool(gesture.xdotool);
            ASSERT_TRUE(eventually([&] { return !menus().empty(); })) << "no menu opened";
            session.settle(100ms);
            const auto [x, y] = pointer();
            for (const auto& menu : menus()) EXPECT_FALSE(contains(menu, x, y)) << text(menu) << " holds the pointer";
            if (sprite_y == (screen_height - 84) / 2 && gesture.xdotool == gestures[1].xdotool)
                save_screen("menu-docked-right-light.png");
            session.xdotool("key Escape");
            ASSERT_TRUE(eventually([&] { return menus().empty(); }));
            session.settle(700ms); // past the double-click interval: the next gesture starts afresh
        }
        session.xdotool("click --repeat 3 --delay 80 1");
        session.settle(1500ms);
        EXPECT_TRUE(app_runs()) << "the third click quit the app";
        session.xdotool("key Escape");
        session.settle(300ms);
    }
}

} // namespace
