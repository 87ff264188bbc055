#include "native/input_shape.h"
#include <array>
#include <set>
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

} // namespace
