// One watchlist row per instrument key: mark, ticker and market, price in the display currency
// and the change over the chosen period, coloured by its sign. A click selects the row.
#include "src/panel.h"

#include <cmath>
#include <fmt/format.h>
#include "src/main.h"

namespace {

constexpr float row_height = 34.5f;
constexpr float click_slop = 3; // a press that travelled this far is a drag, not a selection

// The labels read off the key itself, not off its quote.
struct KeyLabels {
    std::string_view ticker, market, currency;
    bool waiting; // a favourites key still waiting for its quote and currency
};

KeyLabels labels(std::string_view key) {
    const auto parts = book::key_parts(key);
    return {parts.ticker, parts.shown_market(), parts.shown_currency(), parts.quoted_currency().empty()};
}

bool travelled(const ui::ClickEvent& e) {
    const float dx = std::abs(e.up.x - e.down.x), dy = std::abs(e.up.y - e.down.y);
    return !(std::max(dx, dy) < click_slop); // an undefined distance cancels too
}

} // namespace

prices::DisplayQuote Pet::display_quote(std::string_view key) const {
    const watcher::Quote* match = nullptr;
    for (const auto& quote : quotes)
        if (quote.has_key(key)) {
            match = &quote;
            break;
        }
    return prices.display(key, match, history, book.range, book.usd, clocks.wall());
}

ui::Element Pet::quote_row(std::size_t index, const std::string& key, bool selected, bool currency_line) {
    const auto d = display_quote(key);
    const auto l = labels(key);
    std::string change = "—";
    std::uint32_t change_colour = palette.muted;
    if (d.change) {
        change = d.change->first;
        if (d.change->second > 0) change_colour = palette.rise;
        else if (d.change->second < 0) change_colour = palette.fall;
    }
    // A key still waiting for its currency always names the gap.
    const bool same_currency = l.currency == d.currency && !l.waiting;
    const std::string subtitle = same_currency ? std::string(l.market) : fmt::format("{} · {}", l.market, l.currency);
    const auto text = ui::rgb(palette.text);

    auto name = ui::row()
                    .items(ui::Align::Center)
                    .gap(8)
                    .min_width(0)
                    .child(panel::mark(l.ticker, 20))
                    .child(ui::column()
                               .min_width(0)
                               .child(ui::text(std::string(l.ticker)).truncate())
                               .child(small(subtitle).weight(400).size(11).line_height(13).truncate()));
    auto price = ui::column().grow().shrink(0).text_align(ui::TextAlign::Right).child_text(d.shown_price());
    if (currency_line)
        price.child(
            small(d.converted ? fmt::format("{} MEP", d.currency) : d.currency).weight(400).size(11).line_height(13));

    auto row = panel::strip(row_height)
                   .id("instrument", index)
                   .label(std::string(l.ticker))
                   .role(ui::Role::Row)
                   .selected(selected)
                   .padding_left(8)
                   .padding_right(8)
                   .radius(6)
                   .weight(600)
                   .line_height(18)
                   .child(std::move(name))
                   .child(std::move(price))
                   .child(panel::change_column(std::move(change)).id("change").color(ui::rgb(change_colour)));
    if (selected) row.background(text.with_alpha(panel::tint::quote_row_selected));
    auto click = [index](Pet& pet, const ui::ClickEvent& e, ui::Window& w) {
        // Rows lie in the panel's drag area: a press that moved the window or travelled selects nothing.
        if (!e.keyboard && (pet.desktop.panel_moved || travelled(e))) return;
        pet.action(Action::SelectRow{index}, w);
    };
    static_assert(panel::small_listener<decltype(tree_listener(click))>);
    // Not blocking the mouse: a press on a row still starts moving the panel.
    return clickable(row,
                     {.hover = panel::background(text, selected ? panel::tint::quote_row_selected_hover
                                                                : panel::tint::quote_row_hover),
                      .press = panel::background(text, panel::tint::quote_row_press),
                      .focused = panel::ring(ui::rgb(palette.accent), 1),
                      .blocks_mouse = false},
                     click);
}
