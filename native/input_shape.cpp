#include "native/input_shape.h"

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

} // namespace native
