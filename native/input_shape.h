// The rectangles of a window's shape: from a bit mask, one per run of set bits in a row, runs
// repeated in the rows below folded into one taller rectangle; and a rectangle with rounded
// corners as rows of whole pixels.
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

// The pixels that lie wholly inside the rectangle with corners of that radius (at most half its
// shorter side): a pixel the curve only crosses is painted partly transparent, and is left out.
std::vector<Rectangle> rounded_rectangles(Rectangle, std::int32_t radius);

} // namespace native
