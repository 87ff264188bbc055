/*
 * Turns shapes into lists of whole-pixel rectangles, and rectangles in points into device pixels.
 * The mask walk and the rounded corners both go from top to bottom and fold a row into the one
 * above when left edge and width agree. The scaling functions convert edges and take a width as
 * the difference of two converted edges. No state is kept between calls.
 */
#include "native/input_shape.h"
#include <algorithm>
#include <cmath>

namespace native {
namespace {

bool bit(const std::uint64_t* row, int column) { return (row[column / 64] >> (column % 64)) & 1; }

} // namespace

std::vector<Rectangle> mask_rectangles(const std::uint64_t* rows, std::int32_t row_count, std::int32_t x,
                                       std::int32_t y, std::int32_t row_words) {
    const int columns = 64 * std::max(row_words, 0);
    std::vector<Rectangle> done;
    std::vector<Rectangle> open; // runs of the previous row, still growing downwards
    // The extra pass at r == row_count reads no row and so has no runs, which moves the rectangles
    // still open into done.
    for (std::int32_t r = 0; r <= row_count; ++r) {
        std::vector<Rectangle> runs;
        if (r < row_count) {
            const std::uint64_t* row = rows + std::ptrdiff_t(r) * row_words;
            for (int c = 0; c < columns;) {
                if (!bit(row, c)) {
                    ++c;
                    continue;
                }
                int end = c;
                while (end < columns && bit(row, end)) ++end;
                runs.push_back({x + c, y + r, end - c, 1});
                c = end;
            }
        }
        std::vector<Rectangle> next;
        // A run that continues an open rectangle replaces it, one row taller, and the match is
        // erased, so what stays in open has ended. Unmoved, bits 0 to 2 in rows 0 and 1, then bits
        // 0 to 3 in row 2, give {0, 0, 3, 2} and {0, 2, 4, 1}.
        for (auto run : runs) {
            for (auto it = open.begin(); it != open.end(); ++it) {
                if (it->x == run.x && it->width == run.width) {
                    run = {it->x, it->y, it->width, it->height + 1};
                    open.erase(it);
                    break;
                }
            }
            next.push_back(run);
        }
        done.insert(done.end(), open.begin(), open.end());
        open = std::move(next);
    }
    return done;
}

std::int32_t device_pixel(std::int32_t points, double scale) { return std::int32_t(std::lround(points * scale)); }

std::vector<Rectangle> device_rectangles(const std::vector<Rectangle>& points, std::int32_t x, std::int32_t y,
                                         double scale) {
    const auto at = [scale](std::int32_t p) { return device_pixel(p, scale); };
    const std::int32_t ox = at(x), oy = at(y);
    std::vector<Rectangle> device;
    device.reserve(points.size());
    // Rounding both edges keeps neighbours touching: at scale 1.5, x 1 and width 1 become 2 and 3
    // - 2 = 1, while rounding the width alone would give 2 and overlap a neighbour starting at 3.
    for (const auto& r : points)
        device.push_back({ox + at(r.x), oy + at(r.y), at(r.x + r.width) - at(r.x), at(r.y + r.height) - at(r.y)});
    return device;
}

Rectangle device_inside(const Rectangle& r, double scale) {
    // A hair of tolerance, so that an edge a product of floating-point error off a device pixel
    // stays on it.
    const auto first = [scale](std::int32_t p) { return std::int32_t(std::ceil(p * scale - 1e-6)); };
    const auto last = [scale](std::int32_t p) { return std::int32_t(std::floor(p * scale + 1e-6)); };
    const std::int32_t left = first(r.x), top = first(r.y);
    // Rounding inwards can cross the edges: x 1 and width 1 at scale 0.25 give left 1 and right 0,
    // hence the floor of 0.
    return {left, top, std::max(last(r.x + r.width) - left, 0), std::max(last(r.y + r.height) - top, 0)};
}

std::vector<Rectangle> rounded_rectangles(Rectangle box, std::int32_t radius) {
    if (box.width <= 0 || box.height <= 0) return {};
    const std::int32_t r = std::clamp(radius, 0, std::min(box.width, box.height) / 2);
    // The pixel (c, i) of a top-left corner is inside when its corner nearest to the top left,
    // the one farthest from the curve's centre (r, r), is within r of it.
    const auto inset = [r](std::int32_t i) {
        // Ends at c == r at the latest, since r - i is at most r. For r = 4, rows 0 to 3 get
        // insets 4, 2, 1, 1.
        std::int32_t c = 0;
        while ((r - c) * (r - c) + (r - i) * (r - i) > r * r) ++c;
        return c;
    };
    std::vector<Rectangle> rows;
    const auto add = [&](std::int32_t y, std::int32_t height, std::int32_t in) {
        const Rectangle row{box.x + in, y, box.width - 2 * in, height};
        if (!rows.empty() && rows.back().x == row.x && rows.back().width == row.width &&
            rows.back().y + rows.back().height == y)
            rows.back().height += height;
        else rows.push_back(row);
    };
    for (std::int32_t i = 0; i < r; ++i) add(box.y + i, 1, inset(i));
    if (box.height > 2 * r) add(box.y + r, box.height - 2 * r, 0);
    // Counts down so that y keeps rising, as the fold in add needs.
    for (std::int32_t i = r - 1; i >= 0; --i) add(box.y + box.height - 1 - i, 1, inset(i));
    return rows;
}

} // namespace native
