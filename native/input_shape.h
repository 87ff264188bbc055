// The rectangles of an input shape made from a bit mask: one per run of set bits in a row,
// runs repeated in the rows below folded into one taller rectangle.
#pragma once
#include <cstdint>
#include <vector>

namespace native {

struct Rectangle {
    std::int32_t x, y, width, height;
    friend bool operator==(const Rectangle&, const Rectangle&) = default;
};

// rows: row_count rows of two words; bit c of word c / 64 stands for column c. The rectangles
// are moved by (x, y).
std::vector<Rectangle> mask_rectangles(const std::uint64_t* rows, std::int32_t row_count, std::int32_t x,
                                       std::int32_t y);

} // namespace native
