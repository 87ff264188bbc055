// The app on screens of two and of one and a half device pixels a point (Xft.dpi 192 and 144),
// each 1280 x 800 points, driven by xdotool in device pixels: what is drawn takes the clicks,
// the pointer is compared in the same points as the window, and without a compositing manager
// no black pixel edges the mascot or the card, there and at one pixel a point as it breathes.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "platform/files/files.h"
#include "src/mascot.h"
// Xlib's macros last: they would clash with names above.
#include "tests/desktop/x_session.h"
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;
using x_session::Rect;

struct Density {
    int dpi;
    double scale; // device pixels per point
};
void PrintTo(const Density& d, std::ostream* out) { *out << "Xft.dpi " << d.dpi; }
std::string name_of(const testing::TestParamInfo<Density>& info) { return "XftDpi" + std::to_string(info.param.dpi); }

// Qt places a window by its corners at fractional scales: an edge may fall a pixel either way.
bool near(const Rect& a, const Rect& b) {
    return std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1 && std::abs(a.width - b.width) <= 1 &&
           std::abs(a.height - b.height) <= 1;
}

bool mascot_colour(unsigned long pixel) {
    for (unsigned long c :
         {mascot::ink, mascot::purple, mascot::white, mascot::lavender, mascot::mint, mascot::orange, mascot::coral})
        if (pixel == c) return true;
    return false;
}

// The screen off the card: the desktop, or the mascot's colours, and nothing else (black above
// all, where the window's shape takes in a pixel it does not paint).
struct Seen {
    int foreign = 0;
    std::string first_foreign;
    Rect mascot; // the bounding box of the mascot's colours off the card
};

class OnADenseScreen : public testing::TestWithParam<Density> {
protected:
    static constexpr int width_points = 1280, height_points = 800;
    const double scale = GetParam().scale;
    x_session::Session session{px(width_points), px(height_points)};

    int px(int points) const { return int(std::lround(points * scale)); }
    Rect in_pixels(Rect points) const {
        return {px(points.x), px(points.y), px(points.x + points.width) - px(points.x),
                px(points.y + points.height) - px(points.y)};
    }

    void SetUp() override {
        ASSERT_FALSE(session.display_name().empty()) << "Xvfb did not start";
        session.paint_desktop();
        session.set_resources("Xft.dpi:\t" + std::to_string(GetParam().dpi) + "\n");
    }
    // The app on a fixed market; with animations off its mascot and the panel's pages hold
    // still, else the mascot breathes and blinks.
    void start(bool animations_off) {
        if (animations_off) {
            ASSERT_TRUE(session.turn_animations_off()) << "the settings portal did not start";
        }
        const auto key = session.home() / ".config/wez/nubo-mcp/pet.env";
        std::filesystem::create_directories(key.parent_path());
        std::ofstream(key) << "WEZ_API_KEY=test-key\nWEZ_TEST_TIME=2026-12-16T15:00:00Z\n";
        ASSERT_TRUE(session.start_app()) << "the mascot window did not appear";
    }
    // The compact window round the default home (the sprite 116 points from the right and 132
    // from the bottom), and the mascot drawn there cleanly with the pointer away from it.
    void at_home(Seen& rest) {
        const Rect compact = in_pixels({width_points - 352, height_points - 132, 352, 486});
        ASSERT_TRUE(eventually([&] { return near(window(), compact); })) << text(window());
        move_to(10, 10);
        rest = expect_drawn_cleanly("at rest");
    }
    void TearDown() override {
        if (HasFailure()) std::fprintf(stderr, "The app printed:\n%s\n", session.app_log().c_str());
    }
    template <class Condition> bool eventually(Condition condition) { return session.eventually(condition); }

    Rect window() const { return session.geometry(session.app_window()); }
    void move_to(int x, int y) const { session.xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y)); }
    // The app takes input on its whole window once a poll has seen the pointer over what it draws.
    bool takes_whole_window() const {
        const Rect w = window(), input = session.input_extent(session.app_window());
        return input.x <= 0 && input.y <= 0 && input.x + input.width >= w.width && input.y + input.height >= w.height;
    }
    bool sees_pointer() {
        return eventually([&] { return takes_whole_window(); });
    }
    // Otherwise only its resting input shape takes clicks. A click that comes with the pointer,
    // in one go, reaches the app before any poll of it has seen the pointer there: through the
    // resting shape alone.
    bool rests() {
        return eventually([&] { return !takes_whole_window(); });
    }
    void click_at(int x, int y) const {
        session.xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    }
    // Every pixel the mascot paints off the card lies in the resting input shape.
    void expect_resting_shape_covers(const Seen& drawn) const {
        const Rect w = window();
        const auto input = session.input_rectangles(session.app_window());
        const auto pixels = session.screen();
        int outside = 0;
        std::string first;
        for (int y = drawn.mascot.y; y < drawn.mascot.y + drawn.mascot.height; ++y)
            for (int x = drawn.mascot.x; x < drawn.mascot.x + drawn.mascot.width; ++x) {
                if (!mascot_colour(pixels[std::size_t(y) * std::size_t(px(width_points)) + std::size_t(x)])) continue;
                const bool in = std::ranges::any_of(input, [&](const Rect& r) {
                    return x - w.x >= r.x && x - w.x < r.x + r.width && y - w.y >= r.y && y - w.y < r.y + r.height;
                });
                if (!in && outside++ == 0) first = std::to_string(x) + "," + std::to_string(y);
            }
        EXPECT_EQ(outside, 0) << "painted pixels the resting input shape leaves out, the first at " << first;
    }

    Seen look(std::optional<Rect> card = std::nullopt) const {
        const auto pixels = session.screen();
        const int width = px(width_points), height = px(height_points);
        Seen seen;
        int left = width, top = height, right = -1, bottom = -1;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                if (card && x >= card->x && x < card->x + card->width && y >= card->y && y < card->y + card->height)
                    continue;
                const unsigned long pixel = pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
                if (mascot_colour(pixel)) {
                    left = std::min(left, x), top = std::min(top, y), right = std::max(right, x),
                    bottom = std::max(bottom, y);
                } else if (pixel != x_session::Session::desktop_at(x, y) && seen.foreign++ == 0) {
                    char at[64];
                    std::snprintf(at, sizeof at, "%06lx at %d,%d", pixel, x, y);
                    seen.first_foreign = at;
                }
            }
        if (right >= 0) seen.mascot = {left, top, right - left + 1, bottom - top + 1};
        return seen;
    }
    // Only the desktop and the mascot show off the card, a mascot at most 84 points square.
    Seen expect_drawn_cleanly(const std::string& state, std::optional<Rect> card = std::nullopt) {
        Seen seen;
        EXPECT_TRUE(eventually([&] {
            seen = look(card);
            return seen.foreign == 0 && seen.mascot.width > px(30) && seen.mascot.width <= px(84) &&
                   seen.mascot.height <= px(84);
        })) << state
            << ": " << seen.foreign << " foreign pixels, the first " << seen.first_foreign << "; mascot "
            << text(seen.mascot);
        return seen;
    }
    std::vector<unsigned long> picture_of(const Rect& r) const {
        const auto pixels = session.screen();
        std::vector<unsigned long> part;
        for (int y = r.y; y < r.y + r.height; ++y)
            for (int x = r.x; x < r.x + r.width; ++x)
                part.push_back(pixels[std::size_t(y) * std::size_t(px(width_points)) + std::size_t(x)]);
        return part;
    }
};

TEST_P(OnADenseScreen, ClickOnTheDrawnMascotOpensThePanelWhoseTabsTakeTheirClicks) {
    ASSERT_NO_FATAL_FAILURE(start(true));
    Seen rest;
    ASSERT_NO_FATAL_FAILURE(at_home(rest));

    ASSERT_TRUE(rests()) << text(session.input_extent(session.app_window()));
    expect_resting_shape_covers(rest);
    click_at(rest.mascot.x + rest.mascot.width / 2, rest.mascot.y + rest.mascot.height * 2 / 3);
    const Rect opened = in_pixels({width_points - 352, height_points - 132 - 402, 352, 486});
    ASSERT_TRUE(eventually([&] { return near(window(), opened); })) << text(window());
    const Rect card{opened.x, opened.y, opened.width, px(390)};
    move_to(10, 10);
    expect_drawn_cleanly("with the panel open", card);

    // "Alertas", "Movimientos" and back to "Mi lista", along the tab bar 74 points down the card.
    for (const int tab_x : {176, 292, 59}) {
        SCOPED_TRACE(tab_x);
        move_to(10, 10);
        ASSERT_TRUE(rests());
        ASSERT_TRUE(session.holds_still(DefaultRootWindow(session.display()), 600ms));
        const auto before = picture_of(card);
        click_at(opened.x + px(tab_x), opened.y + px(74));
        EXPECT_TRUE(eventually([&] { return picture_of(card) != before; })) << "the tab did not take the click";
    }
    session.save_screen("hidpi-panel-" + std::to_string(GetParam().dpi) + "-light.png");
}

TEST_P(OnADenseScreen, DockedMascotPeeksOnHover) {
    ASSERT_NO_FATAL_FAILURE(start(true));
    Seen rest;
    ASSERT_NO_FATAL_FAILURE(at_home(rest));

    // Dragged by its body to the left edge, where it docks.
    const int from_x = rest.mascot.x + rest.mascot.width / 2, from_y = rest.mascot.y + rest.mascot.height * 2 / 3;
    const int to_x = px(5 + 42), to_y = from_y - px(300);
    move_to(from_x, from_y);
    ASSERT_TRUE(sees_pointer());
    session.xdotool("mousedown 1");
    session.settle(100ms);
    for (int step = 1; step <= 8; ++step) {
        move_to(from_x + (to_x - from_x) * step / 8, from_y + (to_y - from_y) * step / 8);
        session.settle(40ms);
    }
    session.xdotool("mouseup 1");
    const auto position = session.home() / "config/wez/desktop-pet/position.json";
    ASSERT_TRUE(eventually([&] {
        return files::read(position).value_or("").find(R"("dock":"Left")") != std::string::npos;
    })) << files::read(position).value_or("none");

    move_to(px(640), px(100)); // away: the mascot slides in, half hidden
    Seen docked;
    EXPECT_TRUE(eventually([&] {
        docked = look();
        return docked.mascot.width > 0 && docked.mascot.x + docked.mascot.width <= px(42);
    })) << text(docked.mascot);
    docked = expect_drawn_cleanly("docked");
    // Onto its visible half: it comes out.
    move_to(px(10), docked.mascot.y + docked.mascot.height / 2);
    Seen out;
    EXPECT_TRUE(eventually([&] {
        out = look();
        return out.mascot.x + out.mascot.width > px(70);
    })) << text(out.mascot);
    expect_drawn_cleanly("peeking");
}

// The mascot as it breathes and blinks, on screens of one, one and a half and two device
// pixels a point.
class OnEachDensity : public OnADenseScreen {
protected:
    // The screen's pixels in the rectangle, by one request of its own.
    std::vector<unsigned long> shown(const Rect& r) const {
        Display* d = session.display();
        XImage* image =
            XGetImage(d, DefaultRootWindow(d), r.x, r.y, unsigned(r.width), unsigned(r.height), AllPlanes, ZPixmap);
        std::vector<unsigned long> pixels;
        if (!image) return pixels;
        pixels.reserve(std::size_t(r.width) * std::size_t(r.height));
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x) pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
        XDestroyImage(image);
        return pixels;
    }
};

// While it breathes and blinks its runs drift by fractions of a point and its window's shape
// follows each pose: every picture the screen shows of its square, taken back to back for
// 20 s, has no pixel but the desktop's and the art's.
TEST_P(OnEachDensity, BreathingMascotShowsNoEdgeOfBlack) {
    ASSERT_NO_FATAL_FAILURE(start(false));
    move_to(10, 10);
    const Seen rest = expect_drawn_cleanly("at rest");
    // The square the art breathes in, with room round what it drew just now.
    const int room = px(6);
    const Rect square{rest.mascot.x - room, rest.mascot.y - room, rest.mascot.width + 2 * room,
                      rest.mascot.height + 2 * room};
    int pictures = 0, changes = 0;
    std::vector<unsigned long> before;
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end) {
        const auto pixels = shown(square);
        ASSERT_EQ(pixels.size(), std::size_t(square.width) * std::size_t(square.height));
        ++pictures;
        changes += pixels != before;
        for (int y = 0; y < square.height; ++y)
            for (int x = 0; x < square.width; ++x) {
                const unsigned long pixel = pixels[std::size_t(y) * std::size_t(square.width) + std::size_t(x)];
                const int at_x = square.x + x, at_y = square.y + y;
                ASSERT_TRUE(mascot_colour(pixel) || pixel == x_session::Session::desktop_at(at_x, at_y))
                    << "picture " << pictures << ": " << std::hex << pixel << std::dec << " at " << at_x << "," << at_y;
            }
        before = pixels;
    }
    EXPECT_GE(pictures, 400);
    EXPECT_GE(changes, 20) << "the mascot hardly breathed: this test shows nothing";
    std::fprintf(stderr, "%d pictures, %d of them new\n", pictures, changes);
    session.save_screen("hidpi-breathing-" + std::to_string(GetParam().dpi) + "-light.png");
}

INSTANTIATE_TEST_SUITE_P(Densities, OnADenseScreen, testing::Values(Density{192, 2}, Density{144, 1.5}), name_of);
INSTANTIATE_TEST_SUITE_P(Densities, OnEachDensity, testing::Values(Density{192, 2}, Density{144, 1.5}, Density{96, 1}),
                         name_of);

} // namespace
