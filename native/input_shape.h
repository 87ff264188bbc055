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

// rows: row_count rows of row_words words; bit c % 64 of word c / 64 stands for column c. The
// rectangles are moved by (x, y).
std::vector<Rectangle> mask_rectangles(const std::uint64_t* rows, std::int32_t row_count, std::int32_t x,
                                       std::int32_t y, std::int32_t row_words = 2);

// The device pixel nearest to a position in points.
std::int32_t device_pixel(std::int32_t points, double scale);
// A shape in points as device pixels, for a window drawn at `scale` device pixels per point.
// Each rectangle is moved by (x, y) points, whose device pixel the drawing of the shape starts
// at: the origin goes to the nearest device pixel and each edge, counted from there, too.
std::vector<Rectangle> device_rectangles(const std::vector<Rectangle>& points, std::int32_t x, std::int32_t y,
                                         double scale);
// The device pixels a rectangle in points covers wholly: an edge between two device pixels
// leaves the pixel it cuts, which is painted partly transparent, out.
Rectangle device_inside(const Rectangle& points, double scale);

// The pixels that lie wholly inside the rectangle with corners of that radius (at most half its
// shorter side): a pixel the curve only crosses is painted partly transparent, and is left out.
std::vector<Rectangle> rounded_rectangles(Rectangle, std::int32_t radius);

} // namespace native
