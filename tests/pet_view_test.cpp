// Pet as the root of a real window: the main loop runs on the window's timers and input
// goes through the framework's dispatch.
#include "src/main.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include "native/event_queue.h"
#include "platform/ui/testing.h"

namespace {

// A desktop with one screen and a window that takes every call silently.
int quiet_view = 0; // stands for the native window
// The pointer the simulated desktop reports, in screen points.
std::int32_t pointer_x = 0, pointer_y = 0;
bool pointer_down = false;

desktop::Native quiet_desktop() {
    return {
        [](void*) { return true; },
        [](bool, std::int32_t, std::int32_t) { return PetScreen{0, 0, 1280, 800}; },
        [](void*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {},
        [](std::int32_t* x, std::int32_t* y) {
            *x = pointer_x;
            *y = pointer_y;
            return pointer_down;
        },
        [](void*, bool) {},
        [](void*, const std::uint64_t*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
           std::int32_t, std::int32_t) {},
        [](void*, bool) {},
    };
}

using namespace std::chrono_literals;

struct PetView : testing::Test {
    std::filesystem::path home;
    ui::testing::Harness harness;
    Pet* pet = nullptr;

    void SetUp() override {
        char pattern[] = "/tmp/wez-view-XXXXXX";
        home = ::mkdtemp(pattern);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(home); }

    void start(std::vector<std::string> arguments = {"wez-pet"}) {
        PetClocks clocks{.steady = [this] { return harness.app().now(); }, .wall = [] { return zones::now(); }};
        auto made = Pet::make(harness.window(), PetStart{.arguments = std::move(arguments), .clocks = clocks,
                                                         .main_loop = true, .native = quiet_desktop(), .view = &quiet_view});
        pet = &harness.root(std::move(made));
        harness.frame();
    }
};

TEST_F(PetView, MainLoopCarriesOutTheDemoSwitchOnItsFirstTick) {
    start({"wez-pet", "--demo-alert=sell"});
    harness.advance(25ms);
    ASSERT_TRUE(pet->demo);
    EXPECT_FALSE(pet->demo->side);
    EXPECT_TRUE(harness.find("panel"));
}

TEST_F(PetView, MainLoopDrainsNativeEventsWhileRunning) {
    start();
    harness.advance(25ms);
    pet_emit(4, "Atajo de voz ocupado. Usá el botón de la mascota.", 0);
    harness.advance(25ms);
    EXPECT_TRUE(pet->panel_open);
    EXPECT_EQ(pet->workspace.message, "Atajo de voz ocupado. Usá el botón de la mascota.");
}

TEST_F(PetView, ClickingTheMascotTogglesThePanelAfterTheDoubleClickIntervalAndEscapeClosesIt) {
    start();
    EXPECT_FALSE(harness.find("panel"));
    auto mascot = harness.find("mascot");
    ASSERT_TRUE(mascot);
    pointer_x = pet->desktop.frame.x + static_cast<std::int32_t>(mascot->centre().x);
    pointer_y = pet->desktop.frame.y + static_cast<std::int32_t>(mascot->centre().y);
    harness.click("mascot");
    harness.advance(50ms);
    EXPECT_TRUE(pet->click_deadline) << "a single click waits for a possible second one";
    EXPECT_FALSE(pet->panel_open);
    harness.advance(1000ms);
    EXPECT_TRUE(pet->panel_open);
    EXPECT_TRUE(harness.find("panel"));
    harness.key("escape");
    harness.frame();
    EXPECT_FALSE(pet->panel_open);
    EXPECT_FALSE(harness.find("panel"));
}

TEST_F(PetView, DraggingTheMascotIsNoClick) {
    start();
    auto mascot = harness.find("mascot");
    ASSERT_TRUE(mascot);
    pointer_x = pet->desktop.frame.x + static_cast<std::int32_t>(mascot->centre().x);
    pointer_y = pet->desktop.frame.y + static_cast<std::int32_t>(mascot->centre().y);
    pointer_down = true;
    harness.mouse_down(mascot->centre());
    pointer_x += 40;
    harness.advance(50ms);
    pointer_down = false;
    harness.mouse_up(mascot->centre());
    harness.advance(1000ms);
    EXPECT_FALSE(pet->click_deadline);
    EXPECT_FALSE(pet->panel_open);
}

TEST_F(PetView, KeysTypedInTheWindowReachTheEntry) {
    start();
    pet->action(Action::EditList{}, harness.window());
    harness.frame();
    harness.type("spy");
    EXPECT_EQ(pet->workspace.input, "SPY");
    harness.key("k", {.command = true});
    EXPECT_EQ(pet->page, PanelPage::Chat);
}

} // namespace
