#include "src/mascot.h"
#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string>
#include <gtest/gtest.h>

namespace {

using mascot::Frame;
using mascot::side;

char letter_of(std::uint32_t pixel) {
    static const std::map<std::uint32_t, char> letters{
        {mascot::ink, 'k'},  {mascot::purple, 'v'}, {mascot::white, 'w'}, {mascot::lavender, 'l'},
        {mascot::mint, 'm'}, {mascot::orange, 'o'}, {mascot::coral, 'r'}};
    if (pixel == 0) return '.';
    auto found = letters.find(pixel & 0xFFFFFF);
    return found == letters.end() ? '?' : found->second;
}

// The picture read back as 20 x 20 cells, one pixel sampled inside each cell.
std::array<std::string, 20> cells_of(const Frame& frame) {
    std::array<std::string, 20> rows;
    for (int g = 0; g < 20; ++g)
        for (int m = 0; m < 20; ++m) rows[g] += letter_of(frame.pixels[(4 * g + 3) * side + 4 * m + 3]);
    return rows;
}

int pixels_of_layer(const Frame& frame, std::uint32_t layer, std::uint32_t colour) {
    return int(std::count_if(frame.pixels.begin(), frame.pixels.end(),
                             [&](std::uint32_t p) { return p != 0 && p >> 24 == layer && (p & 0xFFFFFF) == colour; }));
}

// The first quad of the body layer: row 13, column 6, at y 54 plus the body's offset.
float body_top(const Frame& frame) { return frame.quads[0].y; }

TEST(MascotFrame, RestingPictureMatchesTheArt) {
    // Mood 0 at t = 0: no breath, sway or drift, so every layer sits on the cell grid
    // except the legs, which stand 2 points higher (still inside their cells when sampled).
    const std::array<std::string, 20> expected{
        "....................", "....................", "....................", "..l..............l..",
        "..l..............l..", "..ll.....mm.m...ll..", "..llllvvmmmmvvllll..", "...lvvvmmmvvvvvvl...",
        "....vvvvvvvvvvvv....", ".vvvvkkvvvvvvkkvvvv.", "..vvvkkvvvvvvkkvvv..", "...vvvvvvvvvvvvvv...",
        "...vvvvwwwwwwvvvv...", "...vvvwwkwwkwwvvv...", "....vvvwwwwwwvvv....", ".....vvvvvvvvvv.....",
        ".....vvvvvvvvvv.....", ".....vvvvvvvvvv.....", ".....vvv....vvv.....", ".....kkk....kkk.....",
    };
    const auto got = cells_of(mascot::idle_frame(0, 0, 0, 0, 0, 0));
    for (int row = 0; row < 20; ++row) EXPECT_EQ(got[row], expected[row]) << "row " << row;
}

TEST(MascotFrame, EqualInputsGiveIdenticalFrames) {
    for (std::uint64_t t : {0ull, 777ull, 123456ull}) {
        const Frame a = mascot::idle_frame(4, t, 37, -80, 1, 1);
        const Frame b = mascot::idle_frame(4, t, 37, -80, 1, 1);
        EXPECT_TRUE(a == b);
        EXPECT_EQ(std::memcmp(&a, &b, sizeof(Frame)), 0);
    }
}

// The root view keeps one frame and redraws it: nothing of the picture before may survive,
// from a pose with more runs, another mood's marks or a tilted dock.
TEST(MascotFrame, ARedrawnFrameEqualsANewOne) {
    Frame kept = mascot::idle_frame(11, 160, -100, 100, -1, 2);
    const struct {
        std::uint8_t mood;
        std::uint64_t t;
        std::int8_t dock;
        std::uint8_t badge;
    } next[] = {{0, 777, 0, 0}, {4, 2250, 1, 1}, {8, 0, 0, 0}, {2, 310, -1, 0}, {1, 5000, 0, 1}};
    for (const auto& n : next) {
        mascot::idle_frame(kept, n.mood, n.t, 20, -40, n.dock, n.badge);
        const Frame fresh = mascot::idle_frame(n.mood, n.t, 20, -40, n.dock, n.badge);
        EXPECT_EQ(std::memcmp(&kept, &fresh, sizeof(Frame)), 0) << "mood " << int(n.mood) << " at " << n.t << " ms";
    }
}

// The root view skips drawing a step whose pose equals the last one's, so an equal pose must
// never hide a change of the pixels: every mood, dock, badge and a spread of gazes, step by step.
TEST(MascotPose, EqualPosesDrawEqualPixels) {
    int kept = 0, moved = 0;
    for (std::uint8_t mood = 0; mood < 12; ++mood)
        for (std::int8_t dock : {-1, 0, 1})
            for (std::uint8_t badge : {0, 1, 2})
                for (std::int8_t look : {-100, -30, 0, 55, 100}) {
                    SCOPED_TRACE(testing::Message() << "mood " << int(mood) << " dock " << int(dock) << " badge "
                                                    << int(badge) << " look " << int(look));
                    auto before = mascot::pose(mood, 0, look, std::int8_t(-look / 2), dock, badge);
                    auto drawn = mascot::idle_frame(mood, 0, look, std::int8_t(-look / 2), dock, badge);
                    for (std::uint64_t t = 16; t <= 6000; t += 16) {
                        const auto now = mascot::pose(mood, t, look, std::int8_t(-look / 2), dock, badge);
                        const auto frame = mascot::idle_frame(mood, t, look, std::int8_t(-look / 2), dock, badge);
                        if (now == before) {
                            ++kept;
                            ASSERT_TRUE(frame.pixels == drawn.pixels) << "at " << t << " ms";
                        } else {
                            ++moved;
                            before = now;
                            drawn = frame;
                        }
                    }
                }
    EXPECT_GT(kept, moved) << "most steps keep the pose";
    EXPECT_GT(moved, 0);
}

TEST(MascotFrame, BlinksTwiceEveryFortyThreeSteps) {
    struct Case {
        std::uint8_t mood;
        std::uint64_t t;
        int ink_cells; // eye cells of layer 5: open 8, blink 6, tall 12
    };
    const Case cases[] = {
        {0, 2250, 6}, {0, 2375, 8},  {0, 2124, 8},   {0, 40 * 125, 6},
        {9, 2250, 6}, {11, 2250, 6}, {11, 2375, 12}, {2, 2250, 6}, // arc eyes never blink
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mood " << int(c.mood) << " t " << c.t);
        EXPECT_EQ(pixels_of_layer(mascot::idle_frame(c.mood, c.t, 0, 0, 0, 0), 5, mascot::ink), 16 * c.ink_cells);
    }
    // The blush stays while blinking.
    EXPECT_EQ(pixels_of_layer(mascot::idle_frame(4, 2250, 0, 0, 0, 0), 5, mascot::coral), 16 * 4);
}

TEST(MascotFrame, OverlayFollowsMoodAndBadge) {
    struct Case {
        std::uint8_t mood, badge;
        std::uint32_t colour;
        int cells; // overlay cells of that colour
    };
    const Case cases[] = {
        {0, 1, mascot::mint, 10},   {1, 1, mascot::mint, 10},  {4, 1, mascot::mint, 10}, // watch eye
        {0, 0, mascot::mint, 0},    {2, 1, mascot::mint, 0},   {9, 1, mascot::mint, 6},  // busy dots
        {2, 0, mascot::orange, 10}, {5, 0, mascot::coral, 16}, {8, 0, mascot::mint, 10}, // spark, heart, Z
        {10, 0, mascot::coral, 8},  {3, 2, mascot::orange, 6}, {8, 2, mascot::mint, 10}, // cross, !, Z stays
        {6, 0, mascot::orange, 0},  {7, 0, mascot::coral, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mood " << int(c.mood) << " badge " << int(c.badge));
        EXPECT_EQ(pixels_of_layer(mascot::idle_frame(c.mood, 0, 0, 0, 0, c.badge), 4, c.colour), 16 * c.cells);
    }
}

TEST(MascotFrame, BadgeTwoMakesEveryMoodButSleepAlert) {
    for (std::uint8_t mood = 0; mood < 12; ++mood) {
        SCOPED_TRACE(int(mood));
        const Frame frame = mascot::idle_frame(mood, 0, 0, 0, 0, 2);
        EXPECT_EQ(frame == mascot::idle_frame(11, 0, 0, 0, 0, 0), mood != 8);
    }
}

// Against a calm mood with the same breathing the body differs by the hop or bounce alone.
float body_rise(std::uint8_t mood, std::uint8_t calm, std::uint64_t t) {
    return body_top(mascot::idle_frame(mood, t, 0, 0, 0, 0)) - body_top(mascot::idle_frame(calm, t, 0, 0, 0, 0));
}

TEST(MascotFrame, AlertHopsTwiceEveryFourPointTwoSeconds) {
    struct Case {
        std::uint64_t t;
        float rise;
    };
    const Case cases[] = {{0, 0}, {160, -2}, {360, 0}, {560, -1.2f}, {800, 0}, {4200 + 160, -2}, {3000, 0}};
    for (const auto& c : cases) EXPECT_NEAR(body_rise(11, 0, c.t), c.rise, 0.001f) << "t " << c.t;
}

TEST(MascotFrame, HappyMoodsBounceFivePoints) {
    for (std::uint8_t mood : {2, 5, 6}) {
        SCOPED_TRACE(int(mood));
        EXPECT_NEAR(body_rise(mood, 3, 275), -5, 0.001f);
        EXPECT_NEAR(body_rise(mood, 3, 1100 + 275), -5, 0.001f);
        EXPECT_NEAR(body_rise(mood, 3, 825), 0, 0.001f); // the ground half of the period
        EXPECT_LT(body_rise(mood, 3, 100), -1);
    }
}

TEST(MascotFrame, SleepyMoodsBreatheSlower) {
    // Half a breath lowers the body by 1 point (0.5 x b at b = 2).
    const float rest = body_top(mascot::idle_frame(8, 0, 0, 0, 0, 0));
    EXPECT_NEAR(body_top(mascot::idle_frame(8, 1900, 0, 0, 0, 0)) - rest, -1.0f, 0.01f);
    EXPECT_NEAR(body_top(mascot::idle_frame(3, 1450, 0, 0, 0, 0)) - body_top(mascot::idle_frame(3, 0, 0, 0, 0, 0)),
                -1.0f, 0.01f);
}

TEST(MascotFrame, EyesFollowThePointerOnlyInWatchfulMoods) {
    struct Case {
        std::uint8_t mood;
        std::int8_t dock;
        bool follows;
    };
    const Case cases[] = {{0, 0, true},  {4, 0, true},  {9, 0, true},  {11, 0, true}, {1, 0, false},
                          {1, -1, true}, {2, 0, false}, {8, 0, false}, {10, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mood " << int(c.mood) << " dock " << int(c.dock));
        const auto left = mascot::idle_frame(c.mood, 100, -100, 0, c.dock, 0);
        const auto right = mascot::idle_frame(c.mood, 100, 100, 0, c.dock, 0);
        const auto eyes_x = [](const Frame& f) { // mean column of the eye pixels
            double sum = 0;
            int n = 0;
            for (int i = 0; i < side * side; ++i)
                if (f.pixels[i] >> 24 == 5) sum += i % side, ++n;
            return float(sum / n);
        };
        EXPECT_EQ(eyes_x(right) - eyes_x(left) > 2.f, c.follows) << eyes_x(left) << " " << eyes_x(right);
    }
}

TEST(MascotFrame, DockedRightIsTheMirrorOfDockedLeft) {
    // Every offset of a docked mascot is odd in the dock edge and every band sinks the other way,
    // so only the head's tuft, which is asymmetric, needs the explicit mirror to get there.
    for (std::uint8_t mood : {0, 4, 11}) {
        for (std::uint64_t t : {0ull, 1300ull, 2250ull, 3700ull}) {
            SCOPED_TRACE(testing::Message() << "mood " << int(mood) << " t " << t);
            const Frame left = mascot::idle_frame(mood, t, 0, 0, -1, 0);
            const Frame right = mascot::idle_frame(mood, t, 0, 0, 1, 0);
            int differing = 0;
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                    differing +=
                        (left.pixels[y * side + x] & 0xFFFFFF) != (right.pixels[y * side + (side - 1 - x)] & 0xFFFFFF);
            EXPECT_EQ(differing, 0);
            EXPECT_FALSE(left == right);
        }
    }
}

TEST(MascotFrame, DockedOverlayMovesAwayFromTheEdge) {
    const auto heart_x = [](std::int8_t dock) {
        const Frame f = mascot::idle_frame(5, 0, 0, 0, dock, 0);
        for (std::size_t i = 0; i < f.count; ++i)
            if (f.quads[i].colour == mascot::coral) return f.quads[i].x;
        return -1.f;
    };
    EXPECT_FLOAT_EQ(heart_x(-1) - heart_x(0), 16);
    EXPECT_FLOAT_EQ(heart_x(1) - heart_x(0), -16);
}

TEST(MascotFrame, RunsStayWithinTheSquareAndTheQuadSlots) {
    std::uint64_t most = 0;
    for (std::uint8_t mood = 0; mood < 12; ++mood)
        for (std::int8_t dock : {-1, 0, 1})
            for (std::uint8_t badge : {0, 1, 2})
                for (std::uint64_t t = 0; t < 6000; t += 41) {
                    const Frame f = mascot::idle_frame(mood, t, 100, -100, dock, badge);
                    most = std::max(most, f.count);
                    for (std::size_t i = 0; i < f.count; ++i) {
                        const auto& q = f.quads[i];
                        ASSERT_GE(q.x, 0);
                        ASSERT_GE(q.y, 0);
                        ASSERT_LE(q.x + q.width, side);
                        ASSERT_LE(q.y + 4, side);
                    }
                }
    EXPECT_EQ(most, 127u);
}

TEST(MascotFrame, QuadsPaintExactlyThePixels) {
    // At t = 0 every offset is whole, so the runs and the pixel image must agree point for point.
    for (std::uint8_t mood : {0, 5, 11}) {
        const Frame f = mascot::idle_frame(mood, 0, 0, 0, 0, 1);
        std::array<std::uint32_t, side * side> painted{};
        for (std::size_t i = 0; i < f.count; ++i) {
            const auto& q = f.quads[i];
            for (int y = int(q.y); y < int(q.y) + 4; ++y)
                for (int x = int(q.x); x < int(q.x + q.width); ++x) painted[y * side + x] = q.colour;
        }
        for (int i = 0; i < side * side; ++i) ASSERT_EQ(painted[i], f.pixels[i] & 0xFFFFFF) << "pixel " << i;
    }
}

TEST(MascotHitMask, FreeMaskSpansEarTipsToFeet) {
    const auto& mask = mascot::hit_test::FREE();
    for (int row = 0; row < side; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(mask[row].any(), row >= 4 && row <= 79);
    }
    EXPECT_FALSE(mascot::hit_test::covers(42, 3, 0));
    EXPECT_TRUE(mascot::hit_test::covers(42, 60, 0));  // the body
    EXPECT_FALSE(mascot::hit_test::covers(1, 60, 0));  // beside the body
    EXPECT_FALSE(mascot::hit_test::covers(42, 84, 0)); // outside the square
}

TEST(MascotHitMask, CoversEveryPoseWithAMargin) {
    for (std::int8_t dock : {-1, 0}) {
        const auto& mask = dock == 0 ? mascot::hit_test::FREE() : mascot::hit_test::EDGE();
        for (std::uint8_t mood : {1, 4}) {
            const Frame f = mascot::idle_frame(mood, 0, 0, 0, dock, 0);
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                    if (f.pixels[y * side + x] != 0) {
                        ASSERT_TRUE(mask[y].test(x));
                        if (x >= 2) {
                            ASSERT_TRUE(mask[std::max(y - 6, 0)].test(x - 2));
                        }
                    }
        }
    }
}

TEST(MascotHitMask, DockedRightReadsTheEdgeMaskMirrored) {
    EXPECT_EQ(mascot::hit_mask(-1), mascot::hit_test::EDGE());
    for (int row = 0; row < side; ++row)
        for (int column = 0; column < side; ++column)
            ASSERT_EQ(mascot::hit_test::covers(column, row, 1), mascot::hit_test::EDGE()[row].test(83 - column));
    EXPECT_NE(mascot::hit_test::EDGE(), mascot::hit_test::FREE());
}

} // namespace
