// Lumo, the mascot, computed rather than loaded: every picture is a pure function of the mood,
// the time, the pointer direction, the dock edge and a badge. Any thread; no state besides the
// two hit masks and the layers that never change, computed once on first use.
#pragma once
#include <array>
#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace mascot {

inline constexpr int grid = 20; // a layer is 20 x 20 cells of 4 x 4 points
inline constexpr int side = 84; // the picture is 84 x 84 points, a 2-point margin around the cells
inline constexpr std::size_t max_quads = 160;

// The twelve moods, named by what each shows; the byte is what the frame is computed from.
namespace mood {
inline constexpr std::uint8_t awake = 0;    // open eyes that blink and follow the pointer
inline constexpr std::uint8_t resting = 1;  // low arcs, slow breath
inline constexpr std::uint8_t spark = 2;    // arcs up under a spark, bouncing
inline constexpr std::uint8_t glum = 3;     // low arcs with a mouth
inline constexpr std::uint8_t blush = 4;    // open eyes with a blush, head raised
inline constexpr std::uint8_t heart = 5;    // arcs up under a heart, bouncing
inline constexpr std::uint8_t cheer = 6;    // arcs up, bouncing
inline constexpr std::uint8_t downcast = 7; // high arcs down
inline constexpr std::uint8_t asleep = 8;   // low arcs under a Z, slow breath
inline constexpr std::uint8_t busy = 9;     // open eyes under three busy dots
inline constexpr std::uint8_t trouble = 10; // high arcs down under a cross
inline constexpr std::uint8_t alert = 11;   // tall eyes under an exclamation, hopping
inline constexpr std::uint8_t none = 255;   // no pose or picture yet
} // namespace mood

// The art's colours, RGB words.
inline constexpr std::uint32_t ink = 0x070542;
inline constexpr std::uint32_t purple = 0x5D51FC;
inline constexpr std::uint32_t white = 0xF4F4FF;
inline constexpr std::uint32_t lavender = 0x9696FF;
inline constexpr std::uint32_t mint = 0x00FFB3;
inline constexpr std::uint32_t orange = 0xFFAF5C;
inline constexpr std::uint32_t coral = 0xFF7474;

// One layer's art; row 0 is the top, 0 is transparent.
struct Sprite {
    std::array<std::array<std::uint32_t, grid>, grid> cells{};

    // Paints rows from `row` on, one letter per cell as the art is written ('.' leaves the cell).
    void art(int row, std::initializer_list<std::string_view> lines);
    // Stamps each '#' of the lines at (row + k, column + n) and at its mirror image
    // (row + k, 19 - column - n).
    void pair(int column, int row, std::initializer_list<std::string_view> lines, std::uint32_t colour);
    void mirror(); // left to right
};

// A horizontal run of one colour, 4 points high, in points inside the 84 x 84 square.
struct Quad {
    float x = 0, y = 0, width = 0;
    std::uint32_t colour = 0;
    friend bool operator==(const Quad&, const Quad&) = default;
};

struct Frame {
    std::array<Quad, max_quads> quads{};
    // Row-major from the top-left; a painted pixel holds colour | layer index << 24, 0 is unpainted.
    std::array<std::uint32_t, side * side> pixels{};
    std::array<std::array<float, 2>, 6> offsets{}; // each layer's offset minus its rounded offset
    std::uint64_t count = 0;                       // quads in use

    // Adds layer `index` drawn at (x, y) points; a tilt of -1 or 1 sinks the bands of columns
    // towards that edge, 0 draws it flat.
    void layer(int index, const Sprite&, int tilt, float x, float y);
    friend bool operator==(const Frame&, const Frame&) = default;
};

// mood 0 to 11, t in milliseconds since the start, look -100..100 from the sprite centre,
// dock -1 left, 0 free, 1 right; badge 2 something waits, 1 alerts are watched, 0 neither.
Frame idle_frame(std::uint8_t mood, std::uint64_t t, std::int8_t look_x, std::int8_t look_y, std::int8_t dock,
                 std::uint8_t badge);
// The same frame drawn over `into`, for a caller that keeps one frame and redraws it.
void idle_frame(Frame& into, std::uint8_t mood, std::uint64_t t, std::int8_t look_x, std::int8_t look_y,
                std::int8_t dock, std::uint8_t badge);

// What decides a frame's pixels: the art of every layer and its place rounded to whole points.
// Two inputs with equal poses give frames with equal pixels, however their sub-point offsets
// differ; most 16 ms steps of the breathing change only those.
struct Pose {
    std::uint8_t effective = mood::none; // the mood drawn
    std::int8_t dock = 0;
    bool blinking = false;
    std::uint8_t overlay = 0, overlay_detail = 0;
    std::array<std::array<int, 2>, 6> at{};
    friend bool operator==(const Pose&, const Pose&) = default;
};
Pose pose(std::uint8_t mood, std::uint64_t t, std::int8_t look_x, std::int8_t look_y, std::int8_t dock,
          std::uint8_t badge);

// Which points of the square belong to the mascot: bit c of row r for column c. Covers both
// extreme head positions, 2 points to each side and 6 above every painted pixel, so that the
// pointer does not flicker in and out of it as the mascot breathes and hops.
using Mask = std::array<std::bitset<128>, side>;
Mask hit_mask(std::int8_t dock);

namespace hit_test {
const Mask& FREE(); // hit_mask(0)
const Mask& EDGE(); // hit_mask(-1); mirrored for a mascot docked right
// Whether the point (column, row) of the square is over the mascot at that dock.
bool covers(int column, int row, std::int8_t dock);
// The mask for that dock as 84 rows of two words, column c in bit c % 64 of word c / 64.
const std::array<std::uint64_t, 2 * side>& words(std::int8_t dock);
} // namespace hit_test

} // namespace mascot
