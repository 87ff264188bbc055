// Instrument marks and the panel's pixel-art canvases. Everything but the mark's circle is
// drawn from axis-aligned squares and rectangles.
#include "src/panel.h"
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>
#include "src/panel/logos.h"
#include "src/strings.h"

namespace panel {

namespace {

constexpr ui::Color white = ui::rgb(0xFFFFFF);
constexpr ui::Color letter_background = ui::rgb(0x5D51FC);

struct CryptoGlyph {
    std::string_view ticker;
    std::uint32_t colour;
    GlyphRows rows;
};
constexpr std::array<CryptoGlyph, 3> crypto_glyphs{{
    {"BTC", 0xF7931A, {0x28, 0xFC, 0x46, 0x46, 0x7C, 0x46, 0x46, 0xFC, 0x28}},
    {"ETH", 0x627EEA, {0x18, 0x18, 0x3C, 0x7E, 0xFF, 0x3C, 0x42, 0x24, 0x18}},
    {"USDC", 0x2775CA, {0x18, 0x7E, 0xC0, 0xC0, 0x7E, 0x03, 0x03, 0x7E, 0x18}},
}};

// Tickers of the same company that show another ticker's logo.
struct Alias {
    std::string_view ticker, logo;
};
constexpr std::array<Alias, 3> aliases{{{"PAM", "PAMP"}, {"YPF", "YPFD"}, {"GOOG", "GOOGL"}}};

// One decoded logo per file, made the first time any thread asks for it.
struct Logo {
    std::once_flag decoded;
    std::optional<ui::Image> image;
};

std::vector<Logo>& logos() {
    static std::vector<Logo> all(marks::logo_files().size());
    return all;
}

// The first character of valid UTF-8 text, whole, or "?" for an empty text.
std::string first_character(std::string_view text) {
    if (text.empty()) return "?";
    const auto lead = static_cast<unsigned char>(text[0]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return std::string(text.substr(0, length));
}

// The tick, as the rows each of its 8 columns fills (bit r set: row r).
constexpr std::array<std::uint8_t, 8> check_columns{0x18, 0x30, 0x60, 0x30, 0x18, 0x0C, 0x06, 0x03};
constexpr float check_cell = 1.5f;

// A rectangle of the skyline, in canvas points.
struct Span {
    float x, y, width, height;
};

constexpr ui::Color sun = ui::rgb(0xFFAF5C);
constexpr ui::Color moon = ui::rgb(0x9696FF);
constexpr ui::Color lilac = ui::rgb(0x9696FF);
constexpr ui::Color violet = ui::rgb(0x5D51FC);
constexpr ui::Color lit_on_tower = ui::rgb(0x00FFB3);
constexpr float skyline_height = 52;

// The disc of the sun or moon, as 2-high rows (x, y, width).
constexpr std::array<std::array<float, 3>, 10> disc_rows{{
    {10, 4, 8},
    {6, 6, 16},
    {6, 8, 16},
    {4, 10, 20},
    {4, 12, 20},
    {4, 14, 20},
    {4, 16, 20},
    {6, 18, 16},
    {6, 20, 16},
    {10, 22, 8},
}};
// What the background takes back from the disc to leave a crescent.
constexpr std::array<std::array<float, 3>, 7> bite_rows{{
    {16, 2, 6},
    {14, 4, 10},
    {12, 6, 14},
    {12, 8, 14},
    {12, 10, 14},
    {14, 12, 10},
    {16, 14, 6},
}};
constexpr std::array<ui::Point, 4> stars{{{28, 10}, {2, 26}, {58, 12}, {52, 4}}};
constexpr std::array<Span, 3> tower_spans{{{36, 2, 2, 24}, {34, 12, 6, 16}, {32, 18, 10, 16}}};

// A building in 2-point units; its colour is one of the three the city is painted in.
enum class Paint : std::uint8_t { Lilac, Violet, Tower };
struct Building {
    int offset, top, width;
    Paint paint;
};
constexpr std::array<Building, 7> buildings{{
    {0, 20, 6, Paint::Lilac},
    {5, 15, 6, Paint::Violet},
    {10, 18, 6, Paint::Lilac},
    {15, 12, 7, Paint::Tower},
    {22, 17, 4, Paint::Violet},
    {26, 13, 5, Paint::Lilac},
    {30, 20, 4, Paint::Tower},
}};

void fill(ui::Painter& painter, ui::Bounds canvas, Span span, ui::Color colour) {
    painter.fill({{canvas.left() + span.x, canvas.top() + span.y}, {span.width, span.height}}, colour);
}

// A building's body, then its lit windows: a window is lit unless its place in the grid of
// the whole city falls on a multiple of four, which scatters the dark ones.
void paint_building(ui::Painter& painter, ui::Bounds canvas, const Building& b, ui::Color tower) {
    const ui::Color body = b.paint == Paint::Tower ? tower : b.paint == Paint::Violet ? violet : lilac;
    const ui::Color lit = b.paint == Paint::Tower ? lit_on_tower : white;
    const float top = float(2 * b.top);
    fill(painter, canvas, {float(2 * b.offset), top, float(2 * b.width), skyline_height - top}, body);
    for (int j = 0; b.offset + 1 + 2 * j < b.offset + b.width - 1; ++j)
        for (int k = 0; b.top + 3 * k < 23; ++k) {
            if ((b.offset + b.top + 3 + 2 * j + 3 * k) % 4 == 0) continue;
            fill(painter, canvas, {float(2 * (b.offset + 1 + 2 * j)), top + 4 + float(6 * k), 2, 2}, lit);
        }
}

} // namespace

namespace marks {

std::optional<ui::Image> instrument(std::string_view ticker) {
    const auto alias = std::ranges::find(aliases, ticker, &Alias::ticker);
    const std::string_view name = alias == aliases.end() ? ticker : alias->logo;
    const auto files = logo_files();
    const auto file = std::ranges::find(files, name, &LogoFile::ticker);
    if (file == files.end()) return std::nullopt;
    auto& logo = logos()[std::size_t(file - files.begin())];
    std::call_once(logo.decoded, [&] {
        auto image = ui::Image::from_svg(file->svg);
        if (image) logo.image = std::move(*image);
        else std::fprintf(stderr, "Could not decode the %s logo: %s\n", file->ticker.data(), image.error().c_str());
    });
    return logo.image;
}

} // namespace marks

ui::Element mark(std::string_view ticker, float diameter) {
    const std::string upper = strings::upper(ticker);
    auto circle = ui::box().width(diameter).height(diameter).radius(9999).shrink(0);
    if (auto logo = marks::instrument(upper)) return circle.child(ui::image(*logo).width(ui::full).height(ui::full));
    const auto crypto = std::ranges::find(crypto_glyphs, upper, &CryptoGlyph::ticker);
    if (crypto != crypto_glyphs.end()) {
        // Half-point cells keep the glyph crisp on a 2x screen at every diameter used.
        const float cell = float(std::round(double(diameter) * 0.15)) * 0.5f;
        const ui::Point origin{std::floor((diameter - 8 * cell) / 2), std::floor((diameter - 9 * cell) / 2)};
        return circle.background(ui::rgb(crypto->colour))
            .child(glyph(crypto->rows, origin, cell).width(ui::full).height(ui::full));
    }
    return circle.background(letter_background)
        .items(ui::Align::Center)
        .justify(ui::Justify::Center)
        .child(ui::text(first_character(upper)).id("letter").size(0.6f * diameter).weight(600).color(white));
}

ui::Element glyph(const GlyphRows& rows, ui::Point origin, float cell) {
    return ui::canvas([rows, origin, cell](ui::Bounds bounds, ui::Painter& painter) {
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (int c = 0; c < 8; ++c) {
                if (!(rows[r] & (0x80 >> c))) continue;
                painter.fill({{bounds.left() + origin.x + float(c) * cell, bounds.top() + origin.y + float(r) * cell},
                              {cell, cell}},
                             white);
            }
    });
}

ui::Element check(ui::Color colour) {
    return ui::canvas([colour](ui::Bounds bounds, ui::Painter& painter) {
        for (std::size_t c = 0; c < check_columns.size(); ++c)
            for (int r = 0; r < 7; ++r) {
                if (!(check_columns[c] & (1 << r))) continue;
                painter.fill({{bounds.left() + float(c) * check_cell, bounds.top() + float(r) * check_cell},
                              {check_cell, check_cell}},
                             colour);
            }
    });
}

ui::Element skyline(ui::Color background, ui::Color accent, ui::Color tower, bool open) {
    return ui::canvas([=](ui::Bounds canvas, ui::Painter& painter) {
        // The city is some 170 squares, the same on every frame of every page: kept as a picture.
        const std::array<float, 13> key{background.r, background.g, background.b,    background.a, accent.r,
                                        accent.g,     accent.b,     accent.a,        tower.r,      tower.g,
                                        tower.b,      tower.a,      open ? 1.f : 0.f};
        painter.kept(key, canvas, [&](ui::Bounds box, ui::Painter& city) {
            for (const auto& [x, y, width] : disc_rows) fill(city, box, {x, y, width, 2}, open ? sun : moon);
            if (!open) {
                for (const auto& [x, y, width] : bite_rows) fill(city, box, {x, y, width, 2}, background);
                for (const auto& star : stars) fill(city, box, {star.x, star.y, 2, 2}, accent);
            }
            for (const auto& span : tower_spans) fill(city, box, span, tower);
            for (const auto& building : buildings) paint_building(city, box, building, tower);
        });
    });
}

} // namespace panel
