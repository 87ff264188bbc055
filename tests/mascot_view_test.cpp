#include "src/desktop.h"
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include "platform/ui/testing.h"
#include "src/mascot.h"
#include "src/tray.h"

namespace {

std::filesystem::path shots() {
    const char* build = std::getenv("WEZ_BINARY_DIR");
    return (build ? std::filesystem::path(build) : std::filesystem::current_path()) / "shots";
}

struct Pose {
    std::uint8_t mood;
    std::uint64_t t;
    std::int8_t look_x, look_y, dock;
    std::uint8_t badge;
};

ui::Element sprite_box(const Pose& p, std::size_t index) {
    const mascot::Frame frame = mascot::idle_frame(p.mood, p.t, p.look_x, p.look_y, p.dock, p.badge);
    return ui::canvas([quads = frame.quads, count = frame.count](ui::Bounds bounds, ui::Painter& painter) {
               desktop::sprite(quads, count, bounds, painter);
           })
        .id("pose", index)
        .width(84)
        .height(84);
}

TEST(MascotView, StripOfFramesPaintsTheRuns) {
    std::vector<Pose> poses;
    for (std::uint8_t mood = 0; mood < 12; ++mood) poses.push_back({mood, 0, 0, 0, 0, 0});
    const Pose variants[] = {
        {0, 2250, 0, 0, 0, 0},   {0, 0, -100, 0, 0, 0}, {0, 0, 100, 0, 0, 0}, {0, 0, 0, -100, 0, 0},
        {0, 0, 0, 100, 0, 0},    {0, 0, 0, 0, 0, 1},    {4, 1000, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 2},
        {0, 1500, 0, 0, -1, 0}, {0, 1500, 0, 0, 1, 0}, {11, 160, 0, 0, -1, 2}, {9, 250, 0, 0, 1, 0},
    };
    poses.insert(poses.end(), std::begin(variants), std::end(variants));

    ui::testing::Harness harness({12 * 92, 2 * 92});
    harness.view([&](ui::Window&) {
        auto strip = ui::column().background(ui::rgb(0xE5E5EF)).width(ui::full).height(ui::full);
        for (std::size_t line = 0; line < 2; ++line) {
            auto row = ui::row().gap(8).padding(4);
            for (std::size_t i = 0; i < 12; ++i) row.child(sprite_box(poses[line * 12 + i], line * 12 + i));
            strip.child(std::move(row));
        }
        return strip;
    });
    harness.frame();

    // Mood 0 at rest: the body's centre is purple, the corner of the square stays empty.
    const auto first = harness.find("pose-0");
    ASSERT_TRUE(first);
    const ui::Point origin = first->frame.origin;
    EXPECT_EQ(harness.pixel({origin.x + 42, origin.y + 64}), ui::rgb(mascot::purple));
    EXPECT_EQ(harness.pixel({origin.x + 1, origin.y + 1}), ui::rgb(0xE5E5EF));
    EXPECT_EQ(harness.pixel({origin.x + 4 * 8 + 3, origin.y + 4 * 13 + 3}), ui::rgb(mascot::ink)); // a nose dot

    std::filesystem::create_directories(shots());
    auto saved = harness.save_png(shots() / "mascot_frames.png", 2);
    ASSERT_TRUE(saved) << saved.error();
}

TEST(MascotView, EmptyFramePaintsNothing) {
    ui::testing::Harness harness({84, 84});
    harness.view([](ui::Window&) {
        return ui::canvas([](ui::Bounds bounds, ui::Painter& painter) {
                   desktop::sprite({}, 0, bounds, painter);
               })
            .width(84)
            .height(84)
            .background(ui::rgb(0xFFFFFF));
    });
    harness.frame();
    for (float y = 0.5f; y < 84; y += 7)
        for (float x = 0.5f; x < 84; x += 7) ASSERT_EQ(harness.pixel({x, y}), ui::rgb(0xFFFFFF));
}

TEST(Palette, ThemeChoosesTheTable) {
    EXPECT_EQ(tray::palette(tray::Theme::Light, true).background, 0xFFFFFFu);
    EXPECT_EQ(tray::palette(tray::Theme::Dark, false).background, 0x13132Au);
    EXPECT_EQ(tray::palette(tray::Theme::System, true).background, 0x13132Au);
    EXPECT_EQ(tray::palette(tray::Theme::System, false).background, 0xFFFFFFu);
    EXPECT_EQ(tray::palette(tray::Theme::Dark, false).fall, 0xFF929Cu);
    EXPECT_EQ(tray::palette(tray::Theme::Light, false).rise, 0x087A55u);
}

} // namespace
