// The panel's widget kit: element builders every view of the panel is made from, with the
// panel's colours and state styles. Each call returns a fresh element; nothing here keeps state
// between frames. Pet's own panel methods (the composer, controls, entry, rows and pages) are
// declared in src/main.h. Main thread only.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include "platform/ui/ui.h"
#include "src/tray.h"

namespace watcher {
struct Quote;
}
namespace decimal {
class Decimal;
}

namespace panel {

// primitives.cpp: layout and text

inline constexpr float strip_padding = 16;
ui::Element heading(std::string text);       // weight 600, size 16
ui::Element row();                           // full-width flex row, items centred, space between
ui::Element strip(float height);             // a row of fixed height, padded strip_padding left and right
ui::Element column();                        // a flex column filling its parent
ui::Element change_column(std::string text); // 94 wide, right-aligned, never shrinking

// A listener that std::function keeps inside itself instead of allocating it (as the standard
// library does for a trivially copyable callable of up to two pointers): what the listeners of
// the long lists' rows are made to be.
template <class F>
concept small_listener = std::is_trivially_copyable_v<F> && sizeof(F) <= 2 * sizeof(void*);

// The appearance counts as light exactly when the background word is pure white.
constexpr bool light(const tray::Palette& palette) { return palette.background == 0xFFFFFF; }

// controls.cpp: state styles. Hover, press and focus looks are laid over an element's own
// style; each takes the colour its view names. The opacities below are the panel's one table
// of tints.

namespace tint {
// The state looks' tints: one name a look, whatever elements share it.
inline constexpr float control_hover = 0.08f; // Pet::control, with its label in the colour
inline constexpr float control_press = 0.20f; // Pet::control, with its label in the colour
// The header, the period control, the camera control, the favourites controls and market
// segments, the currency options and the alert metric menu rows.
inline constexpr float accent_hover = 0.08f;
inline constexpr float header_press = 0.16f;
inline constexpr float add_symbol_hover = 0.10f;
inline constexpr float add_symbol_press = 0.20f; // also the camera control
// The period control, the favourites controls, market segments and list rows, the currency
// options, the alert metric menu rows and the alert picker's rows.
inline constexpr float period_press = 0.15f;
inline constexpr float quote_row_hover = 0.04f;
inline constexpr float quote_row_selected_hover = 0.09f; // the quote-row hover of the selected row
inline constexpr float quote_row_press = 0.12f;
inline constexpr float editor_remove_hover = 0.12f;
inline constexpr float editor_remove_press = 0.20f;
inline constexpr float editor_check_hover = 0.20f;
inline constexpr float editor_check_press = 0.28f;
inline constexpr float editor_add_hover = 0.16f;
inline constexpr float editor_add_press = 0.24f;
inline constexpr float editor_row_hover = 0.05f;

// Tints of an element's own style, and looks only one element has, by the element they serve.
inline constexpr float period_selected = 0.12f;     // the chosen option of the period menu
inline constexpr float step_to_price = 0.07f;       // the alert form's step-to-price controls at rest
inline constexpr float quote_row_selected = 0.065f; // the selected watchlist row at rest
inline constexpr float editor_check_rest = 0.12f;   // a list-editor row's check toggle at rest
inline constexpr float editor_add_rest = 0.08f;     // a list-editor row's "+" toggle at rest
inline constexpr float editor_drop_target = 0.06f;  // a row a dragged symbol hovers over
inline constexpr float voice_bar_hover = 0.045f;    // the hold-to-talk strip
inline constexpr float voice_bar_press = 0.075f;
inline constexpr float voice_key_badge = 0.06f;      // the strip's key hint
inline constexpr float segment_track = 0.07f;        // behind a row of segments or options
inline constexpr float side_track = 0.08f;           // behind the simulation page's buy and sell options
inline constexpr float metric_menu_open = 0.08f;     // the metric trigger while its menu shows
inline constexpr float metric_row_highlight = 0.12f; // the metric menu row the keys are on
inline constexpr float switch_off_track = 0.30f;     // an alert switch turned off
inline constexpr float alert_bubble = 0.10f;         // the alerts page's message bar
inline constexpr float picker_row_hover = 0.09f;     // a row of the alert picker
inline constexpr float picker_row_chosen = 0.06f;    // the alert picker's row of the form's key
inline constexpr float list_row_hover = 0.06f;       // a broker list's row on the favourites page
inline constexpr float glass_page = 0.90f;           // the page's background over the glass
inline constexpr float glass_card_light = 0.08f;     // the panel's background over the glass
inline constexpr float glass_card_dark = 0.14f;
inline constexpr float entry_selection = 0.24f; // the selected text of the focused entry
inline constexpr float entry_selection_unfocused = 0.12f;
} // namespace tint

ui::StyleOverride background(ui::Color colour, float opacity);          // a tint; opacity 1 is solid
ui::StyleOverride background_and_text(ui::Color colour, float opacity); // a tint, and the text in the colour
ui::StyleOverride ring(ui::Color colour, float width);                  // a border on all sides
ui::StyleOverride border_colour(ui::Color colour);                      // the resting border turns solid colour

// How a clickable element of the panel answers the pointer and the keyboard: the looks laid over
// its own style while hovered, pressed and focused (none: the style stays), whether it is in the
// focus order and who moves the focus after a press, and whether the elements behind it see the
// mouse. Every clickable element shows the pointing hand. Pet::clickable applies it.
struct Clickable {
    enum class Focus : std::uint8_t {
        None,       // not in the focus order
        Kept,       // focusable; its own listener moves the focus after a press
        HandedBack, // focusable; the release gives the focus back to the panel's keys
    };
    ui::StyleOverride hover = {}, press = {}, focused = {};
    Focus focus = Focus::HandedBack;
    bool blocks_mouse = true;
};

// The filled primary button's colours in one appearance.
struct PrimaryColours {
    std::uint32_t background, hover, pressed, label, ring, disabled_background, disabled_label;
};
PrimaryColours primary(const tray::Palette&);

// watchlist.cpp: whether the period menu was last opened with the pointer (it then slides in)
// or from the keyboard. Main thread only.
extern bool period_menu_by_pointer;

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

// The reorder handle's three bars, in that colour.
ui::Element grip(ui::Color);

// editor.cpp: the list editor's pieces that need no Pet

// The value a list editor row carries while it is dragged, and what its card is drawn from:
// the palette and panel width are those of the drag's start, so the card keeps its look.
struct DragSymbol {
    std::string symbol;
    unsigned index = 0;
    tray::Palette palette;
    float width = 0;
};
ui::Element drag_card(const DragSymbol&);

// "NYSE · USD · ETF · SPDR S&P 500 ETF Trust", "BCBA · — · Sin cotización", "Cripto": where
// an instrument trades, and its name when the quote has one the ticker does not already say.
std::string instrument_detail(std::string_view key, const watcher::Quote* quote, bool has_price);

// The market-hours picture, 68 x 52 points: a sun over the city while the market is open, a
// crescent moon among stars while it is closed.
ui::Element skyline(ui::Color background, ui::Color accent, ui::Color tower, bool open);

// alert_popup.cpp: the alert demo's large amount, "USD 690,00"
namespace alert_demo {
ui::Element amount(const decimal::Decimal&);
} // namespace alert_demo

// activity.cpp: the pictures of the account's movements

// The instrument a movement's title names: what follows its first " · ", or the ticker after
// "Compra de " or "Venta de " when that is all digits and capitals. None for other titles.
std::optional<std::string_view> order_symbol(std::string_view title);

// A 28 x 28 violet badge with a glyph for the kind of operation the title starts with.
ui::Element operation_badge(std::string_view title);

// voice_bar.cpp

// The microphone glyph in that colour, 14 x 18.
ui::Element microphone(ui::Color);

namespace voice_bar {
// The canvas over which the strands are drawn, at that animation time and voice level: each
// time it is laid out it draws one frame into the window's layer and asks for the next.
ui::Element strands(float seconds, float energy, bool dark);
} // namespace voice_bar

} // namespace panel
