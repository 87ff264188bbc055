#include "native/input_shape.h"
#include <algorithm>

namespace native {
namespace {

bool bit(const std::uint64_t* row, int column) { return (row[column / 64] >> (column % 64)) & 1; }

} // namespace

std::vector<Rectangle> mask_rectangles(const std::uint64_t* rows, std::int32_t row_count, std::int32_t x,
                                       std::int32_t y) {
    std::vector<Rectangle> done;
    std::vector<Rectangle> open; // runs of the previous row, still growing downwards
    for (std::int32_t r = 0; r <= row_count; ++r) {
        std::vector<Rectangle> runs;
        if (r < row_count) {
            const std::uint64_t* row = rows + 2 * r;
            for (int c = 0; c < 128;) {
                if (!bit(row, c)) {
                    ++c;
                    continue;
                }
                int end = c;
                while (end < 128 && bit(row, end)) ++end;
                runs.push_back({x + c, y + r, end - c, 1});
                c = end;
            }
        }
        std::vector<Rectangle> next;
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

std::vector<Rectangle> rounded_rectangles(Rectangle box, std::int32_t radius) {
    if (box.width <= 0 || box.height <= 0) return {};
    const std::int32_t r = std::clamp(radius, 0, std::min(box.width, box.height) / 2);
    // The pixel (c, i) of a top-left corner is inside when its corner nearest to the top left,
    // the one farthest from the curve's centre (r, r), is within r of it.
    const auto inset = [r](std::int32_t i) {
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
    for (std::int32_t i = r - 1; i >= 0; --i) add(box.y + box.height - 1 - i, 1, inset(i));
    return rows;
}

} // namespace native
