// Small widgets and texts of the alert views: stroked glyphs, the dividend switch, metric
// labels and the target's distance hint. Pet's own alert view methods (quiet controls, the
// alerts page, the example requests, the alert form and its metric menu) are declared in
// src/main.h. Main thread only.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include "platform/decimal/decimal.h"
#include "platform/ui/ui.h"
#include "src/book.h"
#include "src/tray.h"

namespace panel {
struct Clickable;
}

namespace panel::alert_views {

// How a quiet control reads: the chosen or the other side of a choice, or a plain command.
enum class Option { Chosen, Unchosen, Command };

// Three points of a glyph's own 10 x 10 canvas, x to the right and y downwards.
using Shape = std::array<ui::Point, 3>;
inline constexpr Shape chevron_right{{{3.5f, 1.5f}, {6.5f, 5}, {3.5f, 8.5f}}};
inline constexpr Shape chevron_down{{{1.5f, 3.5f}, {5, 6.5f}, {8.5f, 3.5f}}};
inline constexpr Shape chevron_up{{{1.5f, 6.5f}, {5, 3.5f}, {8.5f, 6.5f}}};
inline constexpr Shape check{{{1.5f, 5.5f}, {4, 8}, {8.5f, 2.5f}}};

// The shape stroked 1.6 wide; it fades with an animated parent. The caller sizes it.
ui::Element glyph(const Shape&, ui::Color);

// The switch: a 28 x 16 track with its knob at the right when on. No listener of its own.
ui::Element toggle(bool on, const tray::Palette&);

// How a quiet surface (Pet::quiet_surface) answers: an accent tint under the pointer, the text
// turning accent as well, and its clear border turning accent while it has the focus.
panel::Clickable quiet_look(ui::Color accent);

// "Precio", "Variación", "Volumen", "Rendimiento", "Cartera AR": the short label of a metric.
std::string_view metric_label(book::Metric);

// How far the target lies from the current value, in percent of it rounded to two decimals:
// "+5,00 % sobre el precio actual", "−25,00 % bajo el precio actual" or "En el precio actual".
// None when it cannot be worked out (a current value of 0, an overflow).
std::optional<std::string> distance_label(const decimal::Decimal& current, const decimal::Decimal& target);

} // namespace panel::alert_views
