/*
 * Renders the demo scene through the offscreen harness and checks it by frame, by pixel and by
 * text width, so both layout and painting have to be right. Both tests first register Barlow on
 * the testing app, since text in that family needs the face before it is shaped. One picture is
 * also saved at scale 2 under the build folder.
 */
#include "tests/platform/ui_demo_scene.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include "platform/ui/testing.h"

namespace {

// Tests run in the build folder, which WEZ_BINARY_DIR also names.
std::filesystem::path shots() {
    const char* build = std::getenv("WEZ_BINARY_DIR");
    return (build ? std::filesystem::path(build) : std::filesystem::current_path()) / "shots";
}

TEST(UiDemo, RendersTheCardTransparentOutsideItsCorners) {
    ASSERT_TRUE(ui::register_barlow(ui::App::for_testing()));
    ui::testing::Harness harness(demo::window_size);
    harness.view([](ui::Window&) { return demo::scene(demo::quotes(8), 1); });
    auto panel = harness.find("panel");
    ASSERT_TRUE(panel);
    // The panel fills what the 96 points above it leave: 96 + 390 is the window's height of 486.
    // The probes at (1, 97) and (350, 484) sit within two points of its corners, where a square
    // card would be white.
    EXPECT_EQ(panel->frame, (ui::Bounds{{0, 96}, {352, 390}}));
    EXPECT_EQ(harness.pixel({1, 97}).a, 0) << "outside the rounded corner";
    EXPECT_EQ(harness.pixel({350, 484}).a, 0) << "outside the bottom-right corner";
    EXPECT_EQ(harness.pixel({20, 40}).a, 0) << "beside the mascot nothing is drawn";
    EXPECT_EQ(harness.pixel({176, 120}), demo::card);
    EXPECT_EQ(harness.pixel({176, 40}), ui::rgb(0x5D51FC)) << "the mascot canvas";
    auto title = harness.find_text("Wall Street");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text_style.family, "Barlow");
    EXPECT_EQ(title->text_style.weight, 600);
    EXPECT_TRUE(title->text_style.tabular);
    auto path = shots() / "ui_demo_offscreen.png";
    ASSERT_TRUE(harness.save_png(path, 2));
    EXPECT_TRUE(std::filesystem::file_size(path) > 1000);
}

TEST(UiDemo, BarlowIsTheFaceThatShapesTheText) {
    ASSERT_TRUE(ui::register_barlow(ui::App::for_testing()));
    ui::TextStyle barlow{.family = "Barlow", .size = 15};
    ui::TextStyle dejavu{.family = "DejaVu Sans", .size = 15};
    EXPECT_NE(ui::shape_line("Wall Street", barlow).width(), ui::shape_line("Wall Street", dejavu).width());
    ui::TextStyle semibold = barlow;
    semibold.weight = 600;
    EXPECT_GT(ui::shape_line("Wall Street", semibold).width(), ui::shape_line("Wall Street", barlow).width());
}

} // namespace
