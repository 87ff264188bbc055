/*
 * Paints mascot frames through a test window and reads the pixels back. The main checks compare
 * two ways to the same picture: runs filled one by one against a single raster, and pictures kept
 * in a cache against frames drawn afresh. The cache's window mask is held against the painted
 * pixels in the same way. Other tests save a strip of poses as an image, check that an empty frame
 * leaves the background alone, and pin the colours that each theme selects.
 */
#include "src/desktop.h"
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>
#include <gtest/gtest.h>
#include "platform/ui/testing.h"
#include "src/mascot.h"
#include "src/tray.h"

namespace {

// Falls back to the working directory when the variable is not set. The folder is not created
// here, so a caller has to do that before saving into it.
std::filesystem::path shots() {
    const char* build = std::getenv("WEZ_BINARY_DIR");
    return (build ? std::filesystem::path(build) : std::filesystem::current_path()) / "shots";
}

// The arguments of one idle_frame call. This is not mascot::Pose, which mascot::pose works out
// from such arguments and which the cache uses to recognise a picture.
struct Pose {
    std::uint8_t mood;
    std::uint64_t t;
    std::int8_t look_x, look_y, dock;
    std::uint8_t badge;
};

// A frame together with the raster that desktop::sprite is handed for it, so that both live as
// long as the element that paints them.
struct Drawn {
    mascot::Frame frame;
    desktop::SpriteRaster raster;
};

// The frame is computed once, when the element is built. The paint callback runs after this
// function has returned, so it shares ownership of the data instead of referring to a local. The
// id and index together give names such as pose-0, which the test looks up.
ui::Element sprite_box(const Pose& p, std::size_t index) {
    auto drawn = std::make_shared<Drawn>();
    drawn->frame = mascot::idle_frame(p.mood, p.t, p.look_x, p.look_y, p.dock, p.badge);
    return ui::canvas([drawn](ui::Bounds bounds, ui::Painter& painter) {
               desktop::sprite(drawn->frame, drawn->raster, bounds, painter);
           })
        .id("pose", index)
        .width(84)
        .height(84);
}

TEST(MascotView, StripOfFramesPaintsTheRuns) {
    std::vector<Pose> poses;
    for (std::uint8_t mood = 0; mood < 12; ++mood) poses.push_back({mood, 0, 0, 0, 0, 0});
    // Twelve variants follow the twelve moods. The view below reads exactly 24 poses, two lines of
    // 12, so a change in either count has to be matched there.
    const Pose variants[] = {
        {0, 2250, 0, 0, 0, 0},  {0, 0, -100, 0, 0, 0}, {0, 0, 100, 0, 0, 0},   {0, 0, 0, -100, 0, 0},
        {0, 0, 0, 100, 0, 0},   {0, 0, 0, 0, 0, 1},    {4, 1000, 0, 0, 0, 1},  {0, 0, 0, 0, 0, 2},
        {0, 1500, 0, 0, -1, 0}, {0, 1500, 0, 0, 1, 0}, {11, 160, 0, 0, -1, 2}, {9, 250, 0, 0, 1, 0},
    };
    poses.insert(poses.end(), std::begin(variants), std::end(variants));

    // A line is 12 sprites of 84 points, 11 gaps of 8 and 4 points of padding at each end: 1008 +
    // 88 + 8 = 1104, which is 12 * 92. Its height is 84 + 8 = 92.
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
    // Cell column 8, row 13 of the art, at 4 points per cell. Adding 3 samples inside the cell, at
    // 35, 55 from the sprite's corner.
    EXPECT_EQ(harness.pixel({origin.x + 4 * 8 + 3, origin.y + 4 * 13 + 3}), ui::rgb(mascot::ink)); // a nose dot

    std::filesystem::create_directories(shots());
    auto saved = harness.save_png(shots() / "mascot_frames.png", 2);
    ASSERT_TRUE(saved) << saved.error();
}

TEST(MascotView, EmptyFramePaintsNothing) {
    ui::testing::Harness harness({84, 84});
    harness.view([](ui::Window&) {
        return ui::canvas([drawn = std::make_shared<Drawn>()](ui::Bounds bounds, ui::Painter& painter) {
                   desktop::sprite(drawn->frame, drawn->raster, bounds, painter);
               })
            .width(84)
            .height(84)
            .background(ui::rgb(0xFFFFFF));
    });
    harness.frame();
    // Samples 12 by 12 points, from 0.5 to 77.5 in steps of 7, each at the centre of a pixel.
    for (float y = 0.5f; y < 84; y += 7)
        for (float x = 0.5f; x < 84; x += 7) ASSERT_EQ(harness.pixel({x, y}), ui::rgb(0xFFFFFF));
}

// The sprite as it was first painted: each run filled on its own, antialiased, at its offset.
void fill_runs(const mascot::Frame& frame, ui::Bounds bounds, ui::Painter& painter) {
    // Runs are filled in the order of the quads, so where two overlap the later one ends up on
    // top.
    for (std::uint64_t i = 0; i < frame.count; ++i) {
        const auto& q = frame.quads[i];
        painter.fill({{bounds.origin.x + q.x, bounds.origin.y + q.y}, {q.width, 4}}, ui::rgb(q.colour));
    }
}

// Paints one frame in a window of its own, either as separate runs, which is the reference, or
// through desktop::sprite. The raster is new on each call, so nothing carries over from an earlier
// picture. The 3 points of padding around the 84 leave room for edges that reach past the sprite's
// square.
ui::testing::Picture painted(const mascot::Frame& frame, bool run_by_run, float scale) {
    ui::testing::Harness harness({90, 90});
    auto raster = std::make_shared<desktop::SpriteRaster>();
    harness.view([&](ui::Window&) {
        return ui::box().padding(3).child(ui::canvas([&frame, raster, run_by_run](ui::Bounds b, ui::Painter& p) {
                                              if (run_by_run) fill_runs(frame, b, p);
                                              else desktop::sprite(frame, *raster, b, p);
                                          })
                                              .width(84)
                                              .height(84));
    });
    return harness.picture(scale);
}

// The counterpart of painted for the cache. The window is new on each call but the cache belongs
// to the caller, so pictures kept by one call can serve the next. Everything is captured by
// reference, which holds because the picture is taken before this returns.
ui::testing::Picture painted_kept(desktop::SpriteCache& cache, const mascot::Pose& pose,
                                  const std::function<void(mascot::Frame&)>& draw, float scale) {
    ui::testing::Harness harness({90, 90});
    harness.view([&](ui::Window&) {
        return ui::box().padding(3).child(
            ui::canvas([&](ui::Bounds b, ui::Painter& p) { desktop::sprite(cache, pose, draw, b, p); })
                .width(84)
                .height(84));
    });
    return harness.picture(scale);
}

// A pixel the runs cover wholly in one art colour, or not at all; antialiased edges are neither.
bool whole(std::uint32_t argb) {
    if (argb >> 24 == 0) return true;
    const std::uint32_t rgb = argb & 0xFFFFFF;
    // A half-covered pixel fails on its alpha, and an opaque blend of two neighbouring colours
    // fails on its colour.
    return argb >> 24 == 0xFF &&
           (rgb == mascot::ink || rgb == mascot::purple || rgb == mascot::white || rgb == mascot::lavender ||
            rgb == mascot::mint || rgb == mascot::orange || rgb == mascot::coral);
}

TEST(MascotView, OnePictureMatchesTheRunsFilledOneByOne) {
    // Offsets on device pixels: the same picture, pixel for pixel.
    mascot::Sprite block, strip;
    block.art(2, {"...vvvv.............", "..vvwwvv............", "..vvkkvvvv.........."});
    strip.art(10, {"....mmmm..oo..rrrr..", "......llll..........", "lll..............kkk"});
    mascot::Frame halves;
    // Half-point offsets are whole device pixels at scale 2, where 0.5 becomes 1 and -1.5 becomes
    // -3. That is why this frame is compared exactly at scale 2 only; at scale 1 it belongs with
    // the in-between offsets further down.
    halves.layer(0, block, 0, 0.5f, -1.5f);
    halves.layer(3, strip, -1, 1.5f, 2.f);
    halves.layer(4, block, 1, -3.f, 20.5f);
    const struct {
        const char* what;
        mascot::Frame frame;
        float scale;
    } aligned[] = {
        {"mood 1 at rest", mascot::idle_frame(1, 0, 0, 0, 0, 0), 1},
        {"mood 1 at rest", mascot::idle_frame(1, 0, 0, 0, 0, 0), 2},
        {"half points", halves, 2},
    };
    for (const auto& c : aligned)
        EXPECT_EQ(painted(c.frame, false, c.scale).argb, painted(c.frame, true, c.scale).argb)
            << c.what << " at scale " << c.scale;

    // Offsets between device pixels: the runs' edges go to the nearest pixel, so only the
    // pixels an edge cuts through may differ, and those are drawn in full or not at all.
    std::vector<mascot::Frame> frames{halves};
    for (const Pose& p : std::initializer_list<Pose>{{0, 1130, 0, 0, 0, 0},
                                                     {0, 2250, 40, -70, 0, 1},
                                                     {4, 977, -100, 100, 0, 1},
                                                     {2, 310, 0, 0, 0, 0},
                                                     {11, 160, 0, 0, -1, 2},
                                                     {9, 3333, 60, 20, 1, 0},
                                                     {1, 2013, -30, 0, -1, 1},
                                                     {5, 555, 0, 0, 1, 0}})
        frames.push_back(mascot::idle_frame(p.mood, p.t, p.look_x, p.look_y, p.dock, p.badge));
    for (float scale : {1.f, 2.f})
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const auto old = painted(frames[i], true, scale), now = painted(frames[i], false, scale);
            // Both pictures are read at the same coordinates below, so a difference in width has
            // to stop the test first.
            ASSERT_EQ(now.width, old.width);
            std::size_t edges = 0, painted_pixels = 0;
            for (int y = 0; y < old.height; ++y)
                for (int x = 0; x < old.width; ++x) {
                    const std::uint32_t was = old.at(x, y), is = now.at(x, y);
                    if (was >> 24) ++painted_pixels;
                    // The separately filled picture decides how strict the check is: where it is
                    // wholly painted or empty the colours must be equal, and where an edge cut
                    // through the pixel the new one may be empty or a full art colour, but not a
                    // blend.
                    if (whole(was)) {
                        ASSERT_EQ(is, was) << "frame " << i << " at scale " << scale << ", pixel " << x << "," << y;
                    } else {
                        ++edges;
                        ASSERT_TRUE(is >> 24 == 0 || whole(is)) << "frame " << i << ", pixel " << x << "," << y;
                    }
                }
            // Most of the picture is compared exactly.
            EXPECT_LT(edges, painted_pixels / 2) << "frame " << i << " at scale " << scale;
        }
}

// Each new pose of a few seconds of breathing, painted through the kept pictures, gives the
// pixels of its frame drawn afresh; the sleepy mood comes back to its poses, which are then not
// drawn again, and the awake one goes through more poses than are kept.
TEST(MascotView, KeptPicturesPaintWhatFreshFramesPaint) {
    const struct {
        std::uint8_t mood;
        std::int8_t dock;
        float scale;
        std::uint64_t until;
    } walks[] = {{1, 0, 1, 20'000}, {0, 0, 1, 20'000}, {1, -1, 1, 5'000}, {1, 0, 2, 2'000}};
    for (const auto& walk : walks) {
        // A new cache for each walk, so the draw count and the kept pictures belong to that walk's
        // mood, dock and scale alone.
        desktop::SpriteCache cache;
        std::size_t draws = 0, poses = 0;
        mascot::Pose shown;
        for (std::uint64_t t = 0; t < walk.until; t += 20) {
            const auto pose = mascot::pose(walk.mood, t, 0, 0, walk.dock, 0);
            // Steps that keep the pose are skipped. The count below is therefore of pose changes,
            // and a pose that comes back later is counted again, which is what lets the draws fall
            // well below it.
            if (pose == shown) continue;
            shown = pose;
            ++poses;
            // Handed to the cache, which calls it when it needs the frame drawn, so the counter
            // shows how often a kept picture did not serve.
            const auto draw = [&, t](mascot::Frame& into) {
                ++draws;
                mascot::idle_frame(into, walk.mood, t, 0, 0, walk.dock, 0);
            };
            const auto fresh = mascot::idle_frame(walk.mood, t, 0, 0, walk.dock, 0);
            ASSERT_EQ(painted_kept(cache, pose, draw, walk.scale).argb, painted(fresh, false, walk.scale).argb)
                << "mood " << int(walk.mood) << " docked " << int(walk.dock) << " at " << t << " ms, scale "
                << walk.scale;
        }
        // Only the first walk meets this condition: the others are in another mood, shorter or at
        // scale 2.
        if (walk.mood == 1 && walk.scale == 1 && walk.until > 10'000) {
            EXPECT_LT(draws, poses / 2) << "of " << poses << " poses";
        }
        EXPECT_LE(cache.pictures.size(), desktop::SpriteCache::capacity);
    }
}

// The mask the window is cut to without a compositing manager is the picture's painted pixels,
// whether it is asked for before the pose is painted (as a new pose is) or after.
TEST(MascotView, KeptMaskIsWhatThePicturePaints) {
    desktop::SpriteCache cache;
    mascot::Pose shown;
    // Flips after each new pose, so the mask is asked for before painting on one and after
    // painting on the next, both against the same cache.
    bool before = true;
    for (std::uint64_t t = 0; t < 6'000; t += 20) {
        for (std::int8_t dock : {-1, 0, 1}) {
            const auto pose = mascot::pose(11, t, 30, -20, dock, 2);
            if (pose == shown) continue;
            shown = pose;
            const auto draw = [&](mascot::Frame& into) { mascot::idle_frame(into, 11, t, 30, -20, dock, 2); };
            desktop::SpriteMask mask{};
            if (before) mask = cache.mask(pose, draw);
            const auto picture = painted_kept(cache, pose, draw, 1);
            if (!before) mask = cache.mask(pose, draw);
            before = !before;
            for (int row = 0; row < mascot::side; ++row)
                for (int column = 0; column < mascot::side; ++column) {
                    // Each row takes two 64-bit words, with the leftmost column in the lowest bit.
                    // Column 70 of row 5 is bit 6 of word 11.
                    const bool set = (mask[2 * row + column / 64] >> (column % 64)) & 1;
                    // The picture has 3 points of padding before the sprite, and at scale 1 a
                    // point is one pixel. Any alpha above zero counts as painted.
                    ASSERT_EQ(set, picture.at(3 + column, 3 + row) >> 24 != 0)
                        << "at " << t << " ms docked " << int(dock) << ", pixel " << column << "," << row;
                }
        }
    }
}

// The flag matters only for the System theme, where true selects the dark table. Light and Dark
// are each given the opposite flag here to show that they ignore it.
TEST(Palette, ThemeChoosesTheTable) {
    EXPECT_EQ(tray::palette(tray::Theme::Light, true).background, 0xFFFFFFu);
    EXPECT_EQ(tray::palette(tray::Theme::Dark, false).background, 0x13132Au);
    EXPECT_EQ(tray::palette(tray::Theme::System, true).background, 0x13132Au);
    EXPECT_EQ(tray::palette(tray::Theme::System, false).background, 0xFFFFFFu);
    EXPECT_EQ(tray::palette(tray::Theme::Dark, false).fall, 0xFF929Cu);
    EXPECT_EQ(tray::palette(tray::Theme::Light, false).rise, 0x087A55u);
}

} // namespace
