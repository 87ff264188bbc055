#include "native/input_shape.h"
#include <algorithm>
#include <array>
#include <set>
#include <vector>
#include <gtest/gtest.h>
#include "src/mascot.h"

namespace {

TEST(InputShape, RectanglesCoverExactlyTheMask) {
    for (std::int8_t dock : {-1, 0, 1}) {
        SCOPED_TRACE(int(dock));
        const auto& words = mascot::hit_test::words(dock);
        const auto rectangles = native::mask_rectangles(words.data(), mascot::side, 100, 7);
        std::set<std::pair<int, int>> covered;
        for (const auto& r : rectangles)
            for (int y = r.y; y < r.y + r.height; ++y)
                for (int x = r.x; x < r.x + r.width; ++x) EXPECT_TRUE(covered.insert({x, y}).second) << "overlap";
        for (int row = 0; row < mascot::side; ++row)
            for (int column = 0; column < mascot::side; ++column)
                ASSERT_EQ(covered.count({100 + column, 7 + row}) == 1, mascot::hit_test::covers(column, row, dock));
        EXPECT_LT(rectangles.size(), 80u); // runs repeated downwards are folded
    }
}

TEST(InputShape, EmptyMaskGivesNoRectangles) {
    const std::array<std::uint64_t, 4> rows{};
    EXPECT_TRUE(native::mask_rectangles(rows.data(), 2, 0, 0).empty());
    const std::array<std::uint64_t, 4> high{0, std::uint64_t(1) << 63, 0, std::uint64_t(1) << 63};
    EXPECT_EQ(native::mask_rectangles(high.data(), 2, 0, 0), (std::vector<native::Rectangle>{{127, 0, 1, 2}}));
}

// At two and at one and a half device pixels a point the shape covers what the sprite's picture
// does when drawn from the device pixel nearest to its place: its runs' edges, counted from
// there, on the nearest device pixel. Masks wider than two words are read whole.
TEST(InputShape, DeviceRectanglesStartWhereThePictureDoes) {
    const std::vector<native::Rectangle> points{{0, 0, 3, 1}, {1, 1, 1, 2}};
    using R = native::Rectangle;
    EXPECT_EQ(native::device_rectangles(points, 10, 20, 2), (std::vector<R>{{20, 40, 6, 2}, {22, 42, 2, 4}}));
    // 11 points at 1.5 is 16.5, which goes to 17; the columns' edges 0, 1.5, 4.5 go to 0, 2, 5.
    EXPECT_EQ(native::device_rectangles(points, 11, 3, 1.5), (std::vector<R>{{17, 5, 5, 2}, {19, 7, 1, 3}}));
    EXPECT_EQ(native::device_rectangles(points, 0, 0, 1), points);

    // Only the device pixels a rectangle covers wholly.
    EXPECT_EQ(native::device_inside({1, 1, 3, 3}, 1.5), (R{2, 2, 4, 4})); // 1.5 to 6: pixels 2 to 5
    EXPECT_EQ(native::device_inside({0, 96, 352, 390}, 2), (R{0, 192, 704, 780}));
    EXPECT_EQ(native::device_inside({0, 0, 352, 486}, 1.5), (R{0, 0, 528, 729}));

    std::vector<std::uint64_t> wide(3, 0);
    wide[2] = std::uint64_t(1) << 39; // column 167 of a 168-pixel row
    EXPECT_EQ(native::mask_rectangles(wide.data(), 1, 5, 6, 3), (std::vector<R>{{172, 6, 1, 1}}));
}

// A pixel is in the card's shape when all of it lies inside the rounded rectangle.
bool wholly_inside(int x, int y, const native::Rectangle& box, int radius) {
    const auto inside = [&](double px, double py) {
        const double cx = std::clamp(px, double(box.x + radius), double(box.x + box.width - radius));
        const double cy = std::clamp(py, double(box.y + radius), double(box.y + box.height - radius));
        return (px - cx) * (px - cx) + (py - cy) * (py - cy) <= double(radius) * radius;
    };
    return inside(x, y) && inside(x + 1, y) && inside(x, y + 1) && inside(x + 1, y + 1);
}

TEST(InputShape, RoundedRectangleKeepsThePixelsWhollyInside) {
    const struct {
        native::Rectangle box;
        int radius, used; // the radius asked for and the one a box that small allows
    } cases[] = {
        {{0, 96, 352, 390}, 12, 12},
        {{5, 7, 30, 11}, 12, 5}, // at most half the shorter side
        {{0, 0, 10, 10}, 0, 0},
        {{3, 4, 25, 24}, 12, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box.width);
        std::set<std::pair<int, int>> covered;
        for (const auto& r : native::rounded_rectangles(c.box, c.radius))
            for (int y = r.y; y < r.y + r.height; ++y)
                for (int x = r.x; x < r.x + r.width; ++x) EXPECT_TRUE(covered.insert({x, y}).second) << "overlap";
        for (int y = c.box.y - 1; y <= c.box.y + c.box.height; ++y)
            for (int x = c.box.x - 1; x <= c.box.x + c.box.width; ++x)
                ASSERT_EQ(covered.count({x, y}) == 1, wholly_inside(x, y, c.box, c.used)) << x << "," << y;
    }
    EXPECT_TRUE(native::rounded_rectangles({0, 0, 0, 40}, 12).empty());
}

} // namespace
