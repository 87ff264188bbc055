// The panel's widget kit: element builders every view of the panel is made from. Each call
// returns a fresh element; nothing here keeps state between frames. Main thread only.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include "platform/ui/ui.h"

namespace panel {

// marks.cpp: instrument marks and the pixel-art canvases

// A 1-bit picture of 9 rows of 8 pixels, top row first; the most significant bit of a row is
// its leftmost pixel.
using GlyphRows = std::array<std::uint8_t, 9>;

// The round picture of an instrument, `diameter` points across: its logo, a crypto glyph on
// the asset's colour, or the ticker's first character. Any case of the ticker gives the same.
ui::Element mark(std::string_view ticker, float diameter);

namespace marks {
// The logo of an upper-case ticker, decoded on first use and shared afterwards; none for a
// ticker without one. Safe to call from any thread.
std::optional<ui::Image> instrument(std::string_view ticker);
} // namespace marks

// A canvas painting the glyph's set pixels as white squares of `cell` points, the grid's
// top-left corner at `origin` inside the canvas. The caller sizes it.
ui::Element glyph(const GlyphRows& rows, ui::Point origin, float cell);

// A pixel-art tick in that colour; callers size it 12 x 10.5.
ui::Element check(ui::Color);

// The market-hours picture, 68 x 52 points: a sun over the city while the market is open, a
// crescent moon among stars while it is closed.
ui::Element skyline(ui::Color background, ui::Color accent, ui::Color tower, bool open);

} // namespace panel
