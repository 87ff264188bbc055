/*
 * Computes each picture of an animated pixel figure from its inputs alone. place() turns mood,
 * time, pointer, dock and badge into a Placement: the art to show and a position for each of six
 * layers. pose() rounds that placement so that two moments can be compared without painting, while
 * idle_frame() paints it through Frame::layer, which records every run of colour both as a quad
 * and as pixels. Later layers cover earlier ones. hit_mask() paints two still frames and widens
 * their pixels into a mask, which hit_test keeps and answers point queries from.
 */
#include "src/mascot.h"
#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>
#include <span>

namespace mascot {
namespace {

constexpr float pi = std::numbers::pi_v<float>;

// A letter outside the palette gives 0, the transparent word, so it clears its cell instead of
// failing.
std::uint32_t colour_of(char letter) {
    switch (letter) {
    case 'k': return ink;
    case 'v': return purple;
    case 'w': return white;
    case 'l': return lavender;
    case 'm': return mint;
    case 'o': return orange;
    case 'r': return coral;
    default: return 0;
    }
}

enum class Eyes : std::uint8_t { Open, Tall, ArcUp, ArcDownLow, ArcDownHigh };
enum class Overlay : std::uint8_t { None, WatchEye, Exclamation, LetterZ, Spark, Heart, BusyDots, Cross };
enum class Sway : std::uint8_t { None, Slow, Quick };

struct Mood {
    Eyes eyes;
    bool blinks;
    Overlay overlay; // WatchEye: only with badge 1
    bool bounces;
    Sway sway;
    // Added to the head's y, which grows downwards: 6 lowers the head, -4 raises it.
    float head_drop; // U
};

// Indexed by the effective mood. Breathing periods and which moods follow the pointer are
// rules of their own below, since they do not line up with the table's other columns.
constexpr std::array<Mood, 12> moods{{
    {Eyes::Open, true, Overlay::WatchEye, false, Sway::Slow, 0},
    {Eyes::ArcDownLow, false, Overlay::WatchEye, false, Sway::None, 6},
    {Eyes::ArcUp, false, Overlay::Spark, true, Sway::Quick, 2},
    {Eyes::ArcDownLow, false, Overlay::None, false, Sway::None, 0},
    {Eyes::Open, true, Overlay::WatchEye, false, Sway::Quick, -4},
    {Eyes::ArcUp, false, Overlay::Heart, true, Sway::Quick, 2},
    {Eyes::ArcUp, false, Overlay::None, true, Sway::Quick, 2},
    {Eyes::ArcDownHigh, false, Overlay::None, false, Sway::None, 2},
    {Eyes::ArcDownLow, false, Overlay::LetterZ, false, Sway::None, 6},
    {Eyes::Open, true, Overlay::BusyDots, false, Sway::None, 2},
    {Eyes::ArcDownHigh, false, Overlay::Cross, false, Sway::None, 2},
    {Eyes::Tall, true, Overlay::Exclamation, false, Sway::Slow, 2},
}};

// The remainder is taken on integers, before the conversion: a float holds whole numbers exactly
// only up to 2^24, under five hours of milliseconds, and the motion would turn jerky beyond that.
float wave(std::uint64_t t, std::uint64_t period) { // sin over one period of t
    return std::sin(2 * pi * float(t % period) / float(period));
}
float squared(float v) { return v * v; }

// sin(pi n / length) squared over 0 <= n < length, else 0: one smooth bump.
float bump(std::int64_t n, std::int64_t length) {
    // Callers pass a phase minus a delay, so a negative n means that the bump has not begun.
    if (n < 0 || n >= length) return 0;
    return squared(std::sin(pi * float(n) / float(length)));
}

Sprite drawn(int row, std::initializer_list<std::string_view> lines) {
    Sprite s;
    s.art(row, lines);
    return s;
}

// The body, the legs and the head never change: they are drawn once, on first use. Their rows
// are laid out as the picture, one a line.
// clang-format off
const Sprite& body() {
    static const Sprite s = drawn(13, {"......vvvvvvvv......",
                                       ".....vvvvvvvvvv.....",
                                       ".....vvvvvvvvvv.....",
                                       ".....vvvvvvvvvv.....",
                                       "......vvvvvvvv......"});
    return s;
}
// clang-format on

Sprite make_leg(int first_column) {
    // First columns 5 and 12 give columns 5 to 7 and 12 to 14, mirror images on the 20-column
    // grid, so the legs need no flipping when docked right.
    Sprite s;
    for (int row = 16; row <= 19; ++row)
        for (int column = first_column; column < first_column + 3; ++column)
            s.cells[row][column] = row == 19 ? ink : purple;
    return s;
}

const Sprite& left_leg() {
    static const Sprite s = make_leg(5);
    return s;
}

const Sprite& right_leg() {
    static const Sprite s = make_leg(12);
    return s;
}

// clang-format off
const Sprite& head() {
    static const Sprite s = drawn(3, {"..l..............l..",
                                      "..l..............l..",
                                      "..ll.....mm.m...ll..",
                                      "..llllvvmmmmvvllll..",
                                      "...lvvvmmmvvvvvvl...",
                                      "....vvvvvvvvvvvv....",
                                      ".vvvvvvvvvvvvvvvvvv.",
                                      "..vvvvvvvvvvvvvvvv..",
                                      "...vvvvvvvvvvvvvv...",
                                      "...vvvvwwwwwwvvvv...",
                                      "...vvvwwkwwkwwvvv...",
                                      "....vvvwwwwwwvvv....",
                                      "......vvvvvvvv......"});
    return s;
}
// clang-format on

Sprite eyes(const Mood& mood, std::uint8_t effective, bool blinking) {
    Sprite s;
    // A blink replaces the eye shape only in moods that allow it. The lids go to columns 5 to 7
    // and, through pair(), to 12 to 14.
    if (mood.blinks && blinking) {
        s.pair(5, 10, {"###"}, ink);
    } else {
        switch (mood.eyes) {
        case Eyes::Open: s.pair(5, 9, {"##", "##"}, ink); break;
        case Eyes::Tall: s.pair(5, 8, {"##", "##", "##"}, ink); break;
        case Eyes::ArcUp: s.pair(5, 9, {".#.", "#.#"}, ink); break;
        case Eyes::ArcDownLow: s.pair(5, 10, {"#.#", ".#."}, ink); break;
        case Eyes::ArcDownHigh: s.pair(5, 9, {"#.#", ".#."}, ink); break;
        }
    }
    // The single '#' at column 9 is also stamped at 19 - 9 = 10, which makes the mouth two cells
    // wide.
    if (effective == 3) s.pair(9, 15, {"#"}, ink);    // mouth
    if (effective == 4) s.pair(4, 11, {"##"}, coral); // blush, kept while blinking
    return s;
}

// The one thing about an overlay that moves with the 125 ms step: the watching eye's pupil
// column, or which busy dot is lifted; 0 for the others.
int overlay_detail(Overlay kind, std::uint64_t step) {
    if (kind == Overlay::WatchEye) {
        // The pupil glances left and right twice in every 43 steps.
        const auto phase = step % 43;
        // The middle row of the eye spans columns 8 to 12, so 10 is its centre and 9 and 11 stay
        // inside it. Each glance lasts 5 steps, 625 ms.
        return phase >= 7 && phase <= 11 ? 9 : phase >= 25 && phase <= 29 ? 11 : 10;
    }
    if (kind == Overlay::BusyDots) return int((step / 2) % 3); // 250 ms per dot
    return 0;
}

// The meaning of detail depends on the kind: a column for WatchEye, a dot number from 0 to 2 for
// BusyDots, ignored otherwise. It has to come from overlay_detail() for the same kind.
Sprite overlay(Overlay kind, int detail) {
    Sprite s;
    switch (kind) {
    case Overlay::None: break;
    case Overlay::WatchEye:
        s.art(0, {".........mmm........", "........mmmmm.......", ".........mmm........"});
        s.cells[1][detail] = ink;
        break;
    case Overlay::Exclamation:
        s.art(0, {".........oo.........", ".........oo.........", "....................", ".........oo........."});
        break;
    case Overlay::LetterZ:
        s.art(0, {"........mmmm........", "..........m.........", ".........m..........", "........mmmm........"});
        break;
    case Overlay::Spark:
        s.art(0, {".........o..........", "........ooo.........", ".......ooooo........", ".........o.........."});
        break;
    case Overlay::Heart:
        s.art(0, {".......rr..rr.......", ".......rrrrrr.......", "........rrrr........", ".........rr........."});
        break;
    case Overlay::BusyDots: {
        s.art(2, {".....mm..mm..mm....."});
        // The dots start at columns 5, 9 and 13. Detail 1 clears columns 9 and 10 of row 2 and
        // paints them in row 1, one cell higher.
        const int column = 5 + 4 * detail;
        for (int c = column; c < column + 2; ++c) {
            s.cells[2][c] = 0;
            s.cells[1][c] = mint;
        }
        break;
    }
    case Overlay::Cross:
        s.art(0, {"........r..r........", ".........rr.........", ".........rr.........", "........r..r........"});
        break;
    }
    return s;
}

// Columns first to last, both included, that move together. The shift is in points; layer()
// multiplies it by the tilt and subtracts the product from y.
struct Band {
    int first, last, shift;
};
constexpr std::array<Band, 1> flat_bands{{{0, 19, 0}}};
// The bands cover columns 0 to 19 without gap or overlap, so no cell is lost or drawn twice. With
// tilt 1, columns 0 to 3 are drawn 4 points lower and columns 16 to 19 4 points higher; tilt -1
// reverses this.
constexpr std::array<Band, 7> tilted_bands{{
    {0, 3, -4},
    {4, 7, -2},
    {8, 8, -1},
    {9, 10, 0},
    {11, 11, 1},
    {12, 15, 2},
    {16, 19, 4},
}};

} // namespace

// The caller must keep the last line within row 19, since rows are not checked here.
void Sprite::art(int row, std::initializer_list<std::string_view> lines) {
    for (auto line : lines) {
        assert(line.size() == std::size_t(mascot::grid) && "an art line spans the 20 columns");
        for (int column = 0; column < mascot::grid; ++column)
            if (line[column] != '.') cells[row][column] = colour_of(line[column]);
        ++row;
    }
}

void Sprite::pair(int column, int row, std::initializer_list<std::string_view> lines, std::uint32_t colour) {
    for (auto line : lines) {
        for (int n = 0; n < int(line.size()); ++n) {
            if (line[n] != '#') continue;
            cells[row][column + n] = colour;
            cells[row][mascot::grid - 1 - column - n] = colour;
        }
        ++row;
    }
}

void Sprite::mirror() {
    for (auto& row : cells) std::reverse(row.begin(), row.end());
}

void Frame::layer(int index, const Sprite& sprite, int tilt, float x, float y) {
    const float rx = std::round(x); // halves away from zero
    const float ry = std::round(y);
    // Quads keep the fractional position while pixels snap to whole points; this records the
    // difference. For x = 2.5, rx is 3 and the offset is -0.5.
    offsets[index] = {x - rx, y - ry};
    const auto bands = tilt == 0 ? std::span<const Band>(flat_bands) : std::span<const Band>(tilted_bands);
    for (int g = 0; g < mascot::grid; ++g) {
        const auto& row = sprite.cells[g];
        if (std::all_of(row.begin(), row.end(), [](std::uint32_t c) { return c == 0; })) continue;
        for (const auto& band : bands) {
            const int sink = tilt * band.shift;
            for (int m = band.first; m <= band.last;) {
                // A run also stops at the band's edge, even if the colour goes on, because the
                // next band may sit at another height.
                int end = m + 1;
                while (end <= band.last && row[end] == row[m]) ++end;
                if (row[m] != 0) {
                    assert(count < max_quads && "the art needs fewer runs than a frame holds");
                    // With asserts compiled out, this keeps the write inside quads; the rest of
                    // the layer is then dropped, pixels included.
                    if (count == max_quads) return;
                    const int n = end - m;
                    // Cells are 4 points wide behind a 2-point margin: a run over columns 5 to 7
                    // has m = 5 and n = 3, so it starts at x + 22 and is 12 wide.
                    quads[count++] = {x + float(4 * m + 2), y + float(4 * g + 2 - sink), float(4 * n), row[m]};
                    // The run's four pixel rows are alike: the first is filled, the others
                    // copied from it, which costs far fewer stores than a word at a time.
                    const int top = std::max(int(ry) + 4 * g + 2 - sink, 0);
                    const int bottom = std::min(int(ry) + 4 * g + 6 - sink, side);
                    const int left = std::max(int(rx) + 4 * m + 2, 0);
                    const int right = std::min(int(rx) + 4 * (m + n) + 2, side);
                    // Clipping leaves an empty range for a run moved wholly off the square, and
                    // top could then index past the pixels. Only the pixels are clipped; the quad
                    // above is kept whole.
                    if (left < right && top < bottom) {
                        auto* first = &pixels[top * side];
                        // Colours fill the low 24 bits, which leaves the top byte for the layer
                        // index. No palette colour is 0, so even pixels of layer 0 differ from
                        // unpainted ones.
                        std::fill(first + left, first + right, row[m] | std::uint32_t(index) << 24);
                        for (int py = top + 1; py < bottom; ++py)
                            std::copy(first + left, first + right, &pixels[py * side + left]);
                    }
                }
                m = end;
            }
        }
    }
}

namespace {

// Everything a frame is drawn from: which art each layer shows and where, in points.
struct Placement {
    std::uint8_t effective = 0;
    int u = 0; // dock direction
    bool blinking = false;
    Overlay shown = Overlay::None;
    int overlay_detail = 0;
    std::array<std::array<float, 2>, 6> at{}; // by layer: body, legs, face, overlay, eyes
};

Placement place(std::uint8_t mood_in, std::uint64_t t, std::int8_t look_x, std::int8_t look_y, std::int8_t dock,
                std::uint8_t badge) {
    Placement p;
    // Badge 2 turns every mood but 8 into 11. Otherwise a mood past the table, such as 255, falls
    // back to 0, so the index into moods is in range.
    p.effective = badge == 2 && mood_in != 8 ? 11 : mood_in < moods.size() ? mood_in : 0;
    const std::uint8_t effective = p.effective;
    const Mood& mood = moods[effective];
    const int u = p.u = (dock > 0) - (dock < 0);
    const bool docked = u != 0;
    const float lx = look_x, ly = look_y;

    const std::uint64_t step = t / 125;
    const bool slow_breath = effective == 1 || effective == 8;
    const std::uint64_t period = slow_breath ? 3800 : 2900;
    // Runs from 0 up to 2 and back within a period: at t = 1450 of 2900 it is 1 - cos(pi) = 2,
    // which lifts the head of mood 0 by 1.6 * 2 = 3.2 points.
    const float b = 1 - std::cos(2 * pi * float(t % period) / float(period));
    // Clamping the negative half of the wave leaves the figure on the ground for the second half
    // of every 1100 ms; squaring softens take-off and landing.
    const float bounce = mood.bounces ? squared(std::max(wave(t, 1100), 0.f)) : 0;
    const float sway = mood.sway == Sway::Quick ? wave(t, 780) : mood.sway == Sway::Slow ? 0.55f * wave(t, 2400) : 0;
    float hop = 0;
    if (effective == 11) {
        const auto n = std::int64_t(t % 4200);
        // Two hops open each 4200 ms: a full one from 0 to 320 ms and one of 0.6 the height from
        // 400 to 720 ms, then rest.
        hop = bump(n, 320) + 0.6f * bump(n - 400, 320);
    }
    const auto lean_phase = std::int64_t(t % 5800);
    // The same bump starts at 780 ms for the eyes, 905 for the head and 980 for the body, so the
    // eyes lead and the body trails. Mood 8 does not lean.
    const float lean = docked && effective != 8 ? bump(lean_phase - 905, 2400) : 0;
    const float body_lean = docked && effective != 8 ? bump(lean_phase - 980, 2400) : 0;
    const float eye_push = docked ? 1.5f + bump(lean_phase - 780, 2400) : 1.5f;
    const float drift = !docked && !slow_breath ? 1.35f * wave(t, 4200) : 0;
    const float lift = -5 * bounce;

    float kick_left = hop + std::max(-sway, 0.f), kick_right = hop + std::max(sway, 0.f);
    // Docked, the leg next to the edge stays still and the other kicks with the lean; the sway
    // computed above is dropped.
    if (u < 0) kick_left = 0, kick_right = hop + lean;
    if (u > 0) kick_left = hop + lean, kick_right = 0;

    const float breath_factor = mood.bounces ? -0.4f : slow_breath ? -2.0f : -1.6f;
    // Multiplying by -u moves the head away from the docked edge: u = -1, docked left, gives a
    // positive x. The pointer pulls it far less there, 0.2 points at lx = 100 against 0.6 when
    // free.
    const float head_x = effective == 8 ? float(-2 * u)
                         : docked       ? lx * 0.002f - float(u) * (2 + 1.4f * lean + 0.15f * b)
                                        : drift + lx * 0.006f;
    const float head_y = breath_factor * b + mood.head_drop + lift - 2 * lean - 2 * hop;

    const bool follows =
        effective == 0 || effective == 4 || effective == 9 || effective == 11 || (effective == 1 && docked);
    float eye_x = 0, eye_y = 0;
    if (follows) {
        eye_x = docked ? lx * 0.012f - eye_push * float(u) : lx * 0.022f;
        eye_y = ly * 0.017f;
    }

    const bool watch = mood.overlay == Overlay::WatchEye && badge == 1;
    p.shown = mood.overlay == Overlay::WatchEye && !watch ? Overlay::None : mood.overlay;
    p.overlay_detail = overlay_detail(p.shown, step);
    const float sparkle = effective == 2 ? 2 * wave(t, 480) + 2 : 0;
    float overlay_y = 1 - std::cos(2 * pi * float(t % 1100) / 1100.f);
    // The first match wins. The watching eye stays at a fixed height, and in hopping or bouncing
    // moods the overlay rises with the figure; the other overlays keep the slow bob.
    if (watch) overlay_y = -1;
    else if (effective == 11) overlay_y = -2 * hop;
    else if (mood.bounces) overlay_y = -bounce;
    // Docked, the overlay moves 16 points, four cells, away from the edge.
    const float overlay_x = sparkle + (watch ? -2.f : 0.f) - float(16 * u);

    const auto phase = step % 43;
    // Two blinks of one 125 ms step in every 43 steps, about 5.4 s. This is set for every mood;
    // eyes() decides whether it shows.
    p.blinking = phase == 18 || phase == 40;

    p.at[0] = {-float(u) * body_lean, lift - 0.5f * b - 2 * hop};
    // A kick moves a leg outwards by its amount and up by three times that: a kick of 1 takes the
    // left leg 1 point left and 3 up.
    p.at[1] = {float(2 * u) - (bounce + kick_left), lift - 2 - 3 * kick_left};
    p.at[2] = {float(2 * u) + (bounce + kick_right), lift - 2 - 3 * kick_right};
    p.at[3] = {head_x, head_y};
    p.at[4] = {overlay_x, overlay_y};
    // The eyes ride on the head's position, so eye_x and eye_y are only their movement within the
    // face.
    p.at[5] = {head_x + eye_x, head_y + eye_y};
    return p;
}

} // namespace

Pose pose(std::uint8_t mood, std::uint64_t t, std::int8_t look_x, std::int8_t look_y, std::int8_t dock,
          std::uint8_t badge) {
    const Placement p = place(mood, t, look_x, look_y, dock, badge);
    Pose pose;
    pose.effective = p.effective;
    pose.dock = std::int8_t(p.u);
    pose.blinking = p.blinking;
    pose.overlay = std::uint8_t(p.shown);
    pose.overlay_detail = std::uint8_t(p.overlay_detail);
    // This rounding has to match the one in Frame::layer; otherwise equal poses could stand for
    // different pixels.
    for (std::size_t i = 0; i < p.at.size(); ++i)
        pose.at[i] = {int(std::round(p.at[i][0])), int(std::round(p.at[i][1]))}; // as a layer rounds
    return pose;
}

Frame idle_frame(std::uint8_t mood, std::uint64_t t, std::int8_t look_x, std::int8_t look_y, std::int8_t dock,
                 std::uint8_t badge) {
    Frame frame;
    idle_frame(frame, mood, t, look_x, look_y, dock, badge);
    return frame;
}

void idle_frame(Frame& frame, std::uint8_t mood, std::uint64_t t, std::int8_t look_x, std::int8_t look_y,
                std::int8_t dock, std::uint8_t badge) {
    const Placement p = place(mood, t, look_x, look_y, dock, badge);
    // A copy, because head() returns art shared by all calls and mirror() works in place. Body and
    // legs are symmetric, so they are passed on as they are.
    Sprite face = head();
    Sprite marks = eyes(moods[p.effective], p.effective, p.blinking);
    if (p.u > 0) {
        face.mirror();
        marks.mirror();
    }

    // As empty as a new frame: only the runs in use need clearing.
    std::fill(frame.quads.begin(),
              frame.quads.begin() + std::ptrdiff_t(std::min<std::uint64_t>(frame.count, max_quads)), Quad{});
    frame.pixels.fill(0);
    frame.offsets = {};
    // Reset only after the fill above has used the old count; layer() appends from here.
    frame.count = 0;
    // The calls run from back to front, and the index only names the layer: the eyes, 5, go over
    // the face, 3, and the overlay, 4, comes last. The overlay gets tilt 0 and so stays upright
    // when docked.
    frame.layer(0, body(), p.u, p.at[0][0], p.at[0][1]);
    frame.layer(1, left_leg(), p.u, p.at[1][0], p.at[1][1]);
    frame.layer(2, right_leg(), p.u, p.at[2][0], p.at[2][1]);
    frame.layer(3, face, p.u, p.at[3][0], p.at[3][1]);
    frame.layer(5, marks, p.u, p.at[5][0], p.at[5][1]);
    frame.layer(4, overlay(p.shown, p.overlay_detail), 0, p.at[4][0], p.at[4][1]);
}

Mask hit_mask(std::int8_t dock) {
    Mask mask{};
    for (std::uint8_t pose : {std::uint8_t(1), std::uint8_t(4)}) { // head low, head high
        // Both moods have the WatchEye overlay, which badge 0 hides, so no overlay enters the
        // mask. Their head drops, 6 and -4, are the lowest and highest in the table.
        const Frame frame = idle_frame(pose, 0, 0, 0, dock, 0);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                if (frame.pixels[y * side + x] == 0) continue;
                // A painted pixel at column 40, row 30 sets columns 38 to 42 in rows 24 to 30.
                // Bits past column 83 may be set too, but covers() rejects those columns.
                for (int row = std::max(y - 6, 0); row <= y; ++row)
                    for (int column = std::max(x - 2, 0); column <= std::min(x + 2, 127); ++column)
                        mask[row].set(column);
            }
    }
    return mask;
}

namespace hit_test {

const Mask& FREE() {
    static const Mask mask = hit_mask(0);
    return mask;
}

const Mask& EDGE() {
    static const Mask mask = hit_mask(-1);
    return mask;
}

bool covers(int column, int row, std::int8_t dock) {
    if (column < 0 || column >= side || row < 0 || row >= side) return false;
    if (dock == 0) return FREE()[row].test(column);
    // Docked right reads the left mask mirrored: column 10 looks up 84 - 1 - 10 = 73.
    return EDGE()[row].test(dock > 0 ? side - 1 - column : column);
}

namespace {
std::array<std::uint64_t, 2 * side> words_of(std::int8_t dock) {
    std::array<std::uint64_t, 2 * side> rows{};
    // Each row takes two words: column 70 of row 3 is bit 6 of word 2 * 3 + 1 = 7. The bits for
    // columns 84 to 127 stay 0.
    for (int row = 0; row < side; ++row)
        for (int column = 0; column < side; ++column)
            if (covers(column, row, dock)) rows[2 * row + column / 64] |= std::uint64_t(1) << (column % 64);
    return rows;
}
} // namespace

const std::array<std::uint64_t, 2 * side>& words(std::int8_t dock) {
    // The first call builds all three tables, whichever dock it asks for; later calls only pick
    // one by the sign of dock.
    static const auto left = words_of(-1), free = words_of(0), right = words_of(1);
    return dock < 0 ? left : dock > 0 ? right : free;
}

} // namespace hit_test
} // namespace mascot
