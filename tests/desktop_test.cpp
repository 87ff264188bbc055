#include "src/desktop.h"
#include <cstdlib>
#include <filesystem>
#include <vector>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include "platform/files/files.h"
#include "platform/files/writer.h"
#include "tests/fifo_guard.h"
#include "tests/temporary_folders.h"

namespace {

using desktop::Desktop;
using desktop::position::Home;
using desktop::position::Screen;
using desktop::position::WindowFrame;
using namespace std::chrono_literals;

// A simulated desktop: screens, a pointer and the calls the window receives.
struct FakeDesktop {
    std::vector<PetScreen> screens{{0, 0, 1920, 1080}}; // the first is the primary
    std::int32_t px = 0, py = 0;
    bool down = false;
    std::vector<std::array<std::int32_t, 4>> placed;
    std::vector<bool> interactive;
    std::vector<bool> shown;
    std::optional<std::pair<std::int32_t, std::int32_t>> origin; // where the window manager put the window
};
FakeDesktop fake;

desktop::Native fake_native() {
    return {
        [](void*) { return true; },
        [](bool pick, std::int32_t x, std::int32_t y) {
            if (pick)
                for (const auto& s : fake.screens)
                    if (x >= s.x && x < s.x + s.w && y >= s.y && y < s.y + s.h) return s;
            return fake.screens.front();
        },
        [](void*, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
            fake.placed.push_back({x, y, w, h});
        },
        [](std::int32_t* x, std::int32_t* y) {
            *x = fake.px;
            *y = fake.py;
            return fake.down;
        },
        [](void*, bool on) { fake.interactive.push_back(on); },
        [](void*, const std::uint64_t*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
           std::int32_t, std::int32_t) {},
        [](void*, const std::uint64_t*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
           std::int32_t, std::int32_t, std::int32_t, std::int32_t) {},
        [](void*, bool on) { fake.shown.push_back(on); },
        [](void*, std::int32_t* x, std::int32_t* y) {
            if (!fake.origin) return false;
            *x = fake.origin->first;
            *y = fake.origin->second;
            return true;
        },
    };
}

class DesktopTest : public testing::Test {
protected:
    std::filesystem::path folder = temporary_folders::make("desktop_test");
    desktop::Clock::time_point now = desktop::Clock::now();

    void SetUp() override {
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        fake = FakeDesktop{};
    }
    void TearDown() override {
        files::finish_saves(); // a position save may still be writing into the folder
        std::filesystem::remove_all(folder);
    }

    std::filesystem::path file() const { return folder / "wez/desktop-pet/position.json"; }
    void save(const std::string& text) { ASSERT_TRUE(files::write(file(), text, files::default_mode)); }
    std::string saved() const {
        files::finish_saves();
        return files::read(file()).value_or("");
    }

    Desktop open() {
        static int window = 1;
        auto made = Desktop::create(&window, fake_native());
        EXPECT_TRUE(made) << (made ? "" : made.error());
        return *made;
    }
    static desktop::Point sprite(const Desktop& d) {
        return {d.frame.x + d.frame.sprite_x, d.frame.y + d.frame.sprite_y};
    }

    // Presses the mascot at its centre, moves by (dx, dy) and releases there.
    desktop::PointerState drag_mascot(Desktop& d, std::int32_t dx, std::int32_t dy) {
        const auto at = sprite(d);
        fake.px = at.x + 42, fake.py = at.y + 42, fake.down = true;
        d.press_mascot({fake.px, fake.py});
        fake.px += dx, fake.py += dy;
        d.pointer(now);
        fake.down = false;
        return d.pointer(now);
    }
};

TEST_F(DesktopTest, StartsAtTheDefaultHomeWithoutAFile) {
    Desktop d = open();
    EXPECT_EQ(d.home.position, (desktop::Point{1920 - 116, 1080 - 132}));
    EXPECT_EQ(d.frame, (WindowFrame{1568, 948, 1804 - 1568, 0, 352, 390}));
    ASSERT_EQ(fake.placed.size(), 1u);
    EXPECT_EQ(fake.placed[0], (std::array<std::int32_t, 4>{1568, 948, 352, 486}));
    EXPECT_FALSE(d.home.dock);
}

// Nothing but a regular file is read, and a FIFO is not waited on. A FIFO or a device is
// replaced by the next save; a folder cannot be, and that save reports why.
TEST_F(DesktopTest, AnOddPositionFileStartsAtTheDefaultHome) {
    struct Case {
        const char* name;
        void (*make)(const std::filesystem::path&);
        bool saved_over;
    };
    const Case cases[] = {
        {"FIFO", [](const auto& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, true},
        {"device", [](const auto& path) { std::filesystem::create_symlink("/dev/null", path); }, true},
        {"folder", [](const auto& path) { std::filesystem::create_directory(path); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(file().parent_path());
        c.make(file());
        auto opened = within(10s, file(), [&] { return open(); });
        ASSERT_TRUE(opened.has_value()) << "the start waited on the file";
        EXPECT_EQ(opened->home.position, (desktop::Point{1920 - 116, 1080 - 132}));
        testing::internal::CaptureStderr();
        opened->dock(0);
        const auto text = saved();
        const auto printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(printed.starts_with("Dock failed: "), !c.saved_over) << printed;
        if (c.saved_over) EXPECT_TRUE(Home::parse(text)->dock);
        else EXPECT_TRUE(std::filesystem::is_directory(file()));
    }
}

TEST_F(DesktopTest, RestoresTheSavedHome) {
    fake.screens.push_back({1920, 0, 1280, 1024});
    struct Case {
        std::string name, file;
        desktop::Point home;
        std::int32_t sprite_x;
    };
    const Case cases[] = {
        {"free", R"({"position":[300,400],"dock":null,"panel_size":{"width":352,"height":390}})", {300, 400}, 300},
        {"docked right on the second display",
         R"({"position":[3000,500],"dock":"Right"})",
         {3000, 500},
         1920 + 1280 - 42},
        {"docked left", R"({"dock":"Left","position":[10,20]})", {10, 20}, -42},
        {"on a display no longer attached", R"({"position":[-5000,9000],"dock":null})", {0, 1080 - 84}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        save(c.file);
        Desktop d = open();
        EXPECT_EQ(d.home.position, c.home);
        EXPECT_EQ(sprite(d).x, c.sprite_x);
        EXPECT_EQ(sprite(d).y, c.home.y);
    }
}

// The mascot's reactions are drawn inside its square, so they stay on screen as long as the
// square does: a drag far past the top of the work area stops the square at its top, below a
// panel there, while dragged and after the drop, with the panel closed and open.
TEST_F(DesktopTest, ADragPastTheTopStopsAtTheWorkAreasTop) {
    for (const bool panel_open : {false, true}) {
        SCOPED_TRACE(panel_open ? "panel open" : "panel closed");
        std::filesystem::remove_all(folder);
        fake = FakeDesktop{};
        fake.screens = {{0, 30, 1920, 1050}};
        Desktop d = open();
        d.shape(true, panel_open, std::nullopt);
        const auto at = sprite(d);
        fake.px = at.x + 42, fake.py = at.y + 42, fake.down = true;
        d.press_mascot({fake.px, fake.py});
        fake.py -= 2000;
        d.pointer(now);
        EXPECT_EQ(sprite(d).y, 30) << "while dragged";
        fake.down = false;
        d.pointer(now);
        EXPECT_EQ(sprite(d).y, 30);
        EXPECT_EQ(d.home.position.y, 30);
        EXPECT_EQ(d.frame.sprite_y, 0) << "the open panel goes below the sprite";
    }
}

TEST_F(DesktopTest, SmallMovesAreClicksLargerOnesDrags) {
    Desktop d = open();
    const auto start = sprite(d);
    for (auto [dx, dy] : {std::pair{2, 2}, {-2, 0}, {0, -2}}) {
        const auto state = drag_mascot(d, dx, dy);
        EXPECT_TRUE(state.clicked);
        EXPECT_EQ(sprite(d), start);
    }
    EXPECT_FALSE(std::filesystem::exists(file()));
    const auto state = drag_mascot(d, -3, 0);
    EXPECT_FALSE(state.clicked);
    EXPECT_EQ(sprite(d).x, start.x - 3);
    EXPECT_EQ(saved(), R"({"position":[1801,948],"dock":null,"panel_size":{"width":352,"height":390}})");
}

// A window manager that keeps every window inside the screen moves the compact window, which
// reaches below the screen at the default home, up: the sprite is drawn lower in it, at home,
// and a press on it is a click; the open panel, inside the screen, stands where it was asked.
TEST_F(DesktopTest, AWindowKeptInsideTheScreenStillShowsTheSpriteAtHome) {
    Desktop d = open();
    fake.origin = {1568, 1080 - 486};
    d.pointer(now);
    EXPECT_EQ(d.frame, (WindowFrame{1568, 594, 236, 948 - 594, 352, 390}));
    EXPECT_EQ(sprite(d), d.home.position);
    EXPECT_TRUE(drag_mascot(d, 1, 1).clicked);
    EXPECT_EQ(fake.placed.size(), 1u) << "the window is not asked again";

    d.shape(true, true, std::nullopt);
    fake.origin = {fake.placed.back()[0], fake.placed.back()[1]};
    d.pointer(now);
    EXPECT_EQ(d.frame.sprite_y, 390 + 12) << "the panel above the sprite";
    EXPECT_EQ(sprite(d), d.home.position);

    d.shape(true, false, std::nullopt);
    fake.origin = {1568, 1080 - 486};
    d.pointer(now);
    EXPECT_EQ(sprite(d), d.home.position);
    fake.origin = {1568, -2000}; // far off: the sprite stays inside the window
    d.pointer(now);
    EXPECT_EQ(d.frame.sprite_y, 486 - 84);
}

TEST_F(DesktopTest, DropNearAnEdgeDocksAndSlidesHalfHidden) {
    struct Case {
        std::int32_t drop_x; // the sprite's left edge at the release
        std::uint8_t dock;
    };
    const Case cases[] = {{12, 0}, {13, 2}, {1920 - 84 - 12, 1}, {1920 - 84 - 13, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drop_x);
        std::filesystem::remove_all(folder);
        Desktop d = open();
        drag_mascot(d, c.drop_x - sprite(d).x, 0);
        EXPECT_EQ(desktop::dock_byte(d.home.dock), c.dock);
        EXPECT_EQ(d.home.position.x, c.drop_x);
    }

    std::filesystem::remove_all(folder);
    Desktop d = open();
    drag_mascot(d, 5 - sprite(d).x, -300);
    ASSERT_EQ(d.home.dock, desktop::Side::Left);
    EXPECT_NE(saved().find(R"("dock":"Left")"), std::string::npos);
    // The pointer is still on the mascot: it stays out until the pointer leaves.
    d.pointer(now + 200ms);
    EXPECT_EQ(sprite(d).x, 0);
    fake.px = 800;
    d.pointer(now + 300ms);
    ASSERT_TRUE(d.slide);
    d.pointer(now + 380ms);
    EXPECT_GT(sprite(d).x, -42);
    EXPECT_LT(sprite(d).x, 0);
    d.pointer(now + 460ms);
    EXPECT_EQ(sprite(d).x, -42);
    EXPECT_FALSE(d.slide);
    // Back onto the visible half: it comes out again; with reduced motion at once.
    d.reduce_motion = true;
    fake.px = 10, fake.py = sprite(d).y + 40;
    d.pointer(now + 500ms);
    EXPECT_EQ(sprite(d).x, 0);
}

TEST_F(DesktopTest, OpeningThePanelBringsADockedMascotOut) {
    Desktop d = open();
    d.dock(1);
    EXPECT_EQ(sprite(d).x, 1920 - 42);
    d.shape(true, true, std::nullopt);
    EXPECT_EQ(sprite(d).x, 1920 - 84);
    EXPECT_EQ(d.frame.width, 352);
    EXPECT_EQ(d.frame.sprite_y, 390 + 12); // near the bottom: the panel goes above
    d.shape(true, false, std::nullopt);
    fake.px = 0, fake.py = 0;
    d.pointer(now);
    d.pointer(now + 1s);
    EXPECT_EQ(sprite(d).x, 1920 - 42);
    d.shape(false, false, std::nullopt);
    EXPECT_EQ(fake.shown, std::vector<bool>{false});
}

TEST_F(DesktopTest, ClicksPassThroughExceptOverTheMascot) {
    Desktop d = open();
    const auto at = sprite(d);
    fake.px = at.x + 42, fake.py = at.y + 60;
    EXPECT_TRUE(d.pointer(now).hovered);
    fake.px = at.x + 1;
    EXPECT_FALSE(d.pointer(now).hovered);
    fake.px = at.x + 42, fake.py = at.y + 2; // above the ear tips
    EXPECT_FALSE(d.pointer(now).hovered);
    EXPECT_EQ(fake.interactive, (std::vector<bool>{true, false, false}));
}

TEST_F(DesktopTest, GazeIsClampedAroundTheSpriteCentre) {
    Desktop d = open();
    const auto at = sprite(d);
    fake.px = at.x + 42 + 10, fake.py = at.y - 500;
    const auto state = d.pointer(now);
    EXPECT_EQ(state.look_x, 20);
    EXPECT_EQ(state.look_y, -100);
}

TEST_F(DesktopTest, MovingThePanelStoresAnchorAndSize) {
    Desktop d = open();
    d.shape(true, true, std::nullopt);
    const WindowFrame before = d.frame;
    fake.px = before.x + 100, fake.py = before.y + 20, fake.down = true;
    d.press_panel({fake.px, fake.py});
    fake.px -= 400, fake.py -= 100;
    d.pointer(now);
    EXPECT_TRUE(d.panel_moved);
    fake.down = false;
    d.pointer(now);
    EXPECT_EQ(d.home.panel_anchor, (desktop::Point{before.sprite_x, before.sprite_y}));
    EXPECT_EQ(d.home.position, (desktop::Point{before.x - 400 + before.sprite_x, before.y - 100 + before.sprite_y}));
    EXPECT_NE(saved().find(R"("panel_anchor":[)"), std::string::npos);
}

TEST_F(DesktopTest, ResizingGrowsAwayFromTheMascot) {
    Desktop d = open(); // the mascot sits in the right half: the panel grows to the left
    d.shape(true, true, std::nullopt);
    const WindowFrame before = d.frame;
    fake.px = before.x, fake.py = before.y, fake.down = true;
    d.press_resize({fake.px, fake.py});
    fake.px -= 100, fake.py -= 50; // the panel is above: up makes it taller
    d.pointer(now);
    fake.down = false;
    d.pointer(now);
    EXPECT_EQ(d.frame.width, before.width + 100);
    EXPECT_EQ(d.frame.height, before.height + 50);
    EXPECT_EQ(sprite(d), (desktop::Point{before.x + before.sprite_x, before.y + before.sprite_y}));
    EXPECT_EQ(d.home.panel_size, (desktop::position::PanelSize{452, 440}));
    EXPECT_EQ(d.home.position, (desktop::Point{1804, 948})); // untouched
}

TEST(PanelLayout, ChoosesTheRoomierSideAndHonoursAFittingAnchor) {
    const Screen screen{0, 0, 1000, 1000};
    struct Case {
        std::string name;
        std::int32_t y;
        std::optional<desktop::Point> anchor;
        WindowFrame expected;
    };
    const Case cases[] = {
        {"more room below", 100, std::nullopt, {366, 100, 134, 0, 352, 390}},
        {"tie goes above", 458, std::nullopt, {366, 56, 134, 402, 352, 390}},
        {"anchor below fits", 100, desktop::Point{10, 0}, {490, 100, 10, 0, 352, 390}},
        {"anchor above does not fit", 100, desktop::Point{10, 402}, {366, 100, 134, 0, 352, 390}},
        {"anchor outside the panel", 100, desktop::Point{300, 0}, {366, 100, 134, 0, 352, 390}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(screen.place_panel(500, c.y, 352, 390, c.anchor), c.expected);
    }
    // A screen narrower than the panel keeps the window at its left edge.
    EXPECT_EQ(Screen({50, 0, 300, 1000}).place_panel(100, 100, 352, 390, std::nullopt).x, 50);
    // A work area shorter than the least panel and the sprite (1280 x 800 pixels at two pixels
    // a point, under a 30-pixel bar) gets a shorter panel, and the window stays inside it.
    const Screen short_screen{0, 0, 640, 385};
    for (const std::int32_t y : {0, 150, 301}) {
        const WindowFrame f = short_screen.place_panel(500, y, 352, 390, std::nullopt);
        EXPECT_EQ(f.height, 385 - 96) << y;
        EXPECT_GE(f.y, 0) << y;
        EXPECT_LE(f.y + f.height + 96, 385) << y;
    }
}

TEST_F(DesktopTest, PanelFitsAWorkAreaShorterThanIt) {
    fake.screens = {{0, 0, 640, 385}};
    Desktop d = open();
    d.shape(true, true, std::nullopt);
    EXPECT_EQ(d.frame.height, 385 - 96);
    ASSERT_FALSE(fake.placed.empty());
    EXPECT_LE(fake.placed.back()[1] + fake.placed.back()[3], 385);
    EXPECT_GE(fake.placed.back()[1], 0);
    // Dragging the panel keeps it so.
    fake.px = d.frame.x + 100, fake.py = d.frame.y + 20, fake.down = true;
    d.press_panel({fake.px, fake.py});
    fake.py += 50;
    d.pointer(now);
    fake.down = false;
    d.pointer(now);
    EXPECT_EQ(d.frame.height, 385 - 96);
    EXPECT_LE(fake.placed.back()[1] + fake.placed.back()[3], 385);
}

TEST(PositionFile, ReadsWhatItCanAndIgnoresTheRest) {
    struct Case {
        std::string name, text;
        bool read;
    };
    const Case cases[] = {
        {"only position", R"({"position":[1,2]})", true},
        {"any order, unknown keys", R"({"x":1,"panel_size":{"height":500,"width":400},"position":[1,2]})", true},
        {"no position", R"({"dock":"Left","panel_size":{"width":352,"height":390}})", false},
        {"out of range", R"({"position":[2147483648,0]})", false},
        {"a fraction", R"({"position":[1.5,0]})", false},
        {"half a size", R"({"position":[1,2],"panel_size":{"width":400}})", false},
        {"unknown side", R"({"position":[1,2],"dock":"Top"})", false},
        {"repeated key", R"({"position":[1,2],"position":[3,4]})", false},
        {"not JSON", "{", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Home::parse(c.text).has_value(), c.read);
    }
    const auto home = Home::parse(R"({"position":[1,2]})");
    EXPECT_EQ(home->panel_size, (desktop::position::PanelSize{352, 390}));
    EXPECT_FALSE(home->dock);
    EXPECT_FALSE(home->panel_anchor);
}

TEST(PositionFile, WritesTheKeysInOrder) {
    Home home{desktop::Point{0, 402}, {1204, 668}, {400, 500}, desktop::Side::Right};
    EXPECT_EQ(
        home.text(),
        R"({"position":[1204,668],"dock":"Right","panel_anchor":[0,402],"panel_size":{"width":400,"height":500}})");
    EXPECT_EQ(Home::parse(home.text()), home);
}

} // namespace
