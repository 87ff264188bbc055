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

desktop::Native quiet_desktop() {
    return {
        [](void*) { return true; },
        [](bool, std::int32_t, std::int32_t) { return PetScreen{0, 0, 1280, 800}; },
        [](void*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {},
        [](std::int32_t* x, std::int32_t* y) {
            *x = *y = 0;
            return false;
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
        auto made = Pet::make(harness.window(), PetStart{.arguments = std::move(arguments), .clocks = {}, .main_loop = true, .native = quiet_desktop(), .view = &quiet_view});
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

TEST_F(PetView, ClickingTheMascotTogglesThePanelAndEscapeClosesIt) {
    start();
    EXPECT_FALSE(harness.find("panel"));
    harness.click("mascot");
    harness.frame();
    EXPECT_TRUE(pet->panel_open);
    EXPECT_TRUE(harness.find("panel"));
    harness.key("escape");
    harness.frame();
    EXPECT_FALSE(pet->panel_open);
    EXPECT_FALSE(harness.find("panel"));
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
