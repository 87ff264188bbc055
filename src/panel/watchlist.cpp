// The "Mi lista" page: list controls, currency choice and change period over the scrolling
// quote rows, the card of the selected instrument, and the period menu while it is open.
#include "src/panel.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>
#include <fmt/format.h>
#include "src/main.h"

namespace panel {
// Builds the watchlist page's element tree from the book, the quotes and the tray state. market()
// works out once per build whether the whole list is crypto and what the period is called, and
// hands both down, so header, card and menu agree. Clicks on the controls go to Pet as actions.
// The flag on this line links two moments: the period control's click writes it, and period_menu()
// reads it later to decide whether to slide. The menu's entries, focus handles and key handling
// share one index, the position in period_ranges.
bool period_menu_by_pointer = false;
} // namespace panel

namespace {

using namespace std::chrono_literals;

// Equal to the 36 of the header strip, so the open menu starts right under it. A change to the
// strip's height in market() has to be repeated here.
constexpr float menu_top = 36;
constexpr float menu_slide = 4;

// The period menu's entries, in its order; Source is shown as the day.
constexpr std::array period_ranges{history::Range::Day, history::Range::Week, history::Range::Month,
                                   history::Range::Year};

// A range without an entry of its own, such as Source, falls back to 0, the day. The result is
// therefore a valid index into period_ranges, and callers use it unchecked there and in
// period_focus.
std::size_t period_index(history::Range range) {
    const auto at = std::ranges::find(period_ranges, range);
    return at == period_ranges.end() ? 0 : std::size_t(at - period_ranges.begin());
}

// An empty list counts as all crypto, because all_of is true when there is nothing to test; the
// page then says "ARS" and "24 h".
bool all_crypto_list(const std::vector<std::string>& keys) {
    return std::ranges::all_of(keys, [](const std::string& key) { return book::key_parts(key).crypto(); });
}

// Source and Day leave the switch and share the last return. The wording there depends on the
// list: "24 h" when all of it is crypto, "Día" as soon as one key is not.
std::string period_label(history::Range range, bool all_crypto) {
    switch (range) {
    case history::Range::Week: return "7 días";
    case history::Range::Month: return "30 días";
    case history::Range::Year: return "1 año";
    case history::Range::Source:
    case history::Range::Day: break;
    }
    return all_crypto ? "24 h" : "Día";
}

// Keeps a button's text and the direction it trades together, so that the card cannot show one
// side and send the other.
struct Side {
    bool buy;
    const char* label;
};

// The card's price line: its parts stand at least this far apart, and a side's label this far
// from its price.
constexpr float price_parts_gap = 8;
constexpr float side_gap = 4;

// The sizes of the price line's captions and prices: the page's own, or one point smaller
// where long prices (a crypto asset in pesos) would otherwise fill the line with no gap left
// between its parts.
struct PriceSizes {
    float caption = 12, price = 13;
};

// Adds up the shaped text and the fixed gaps. Two captions and two prices cost 8 * 1 + 4 * 2 = 16
// in gaps; a third caption in front makes it 24. The captions must not be empty, since the
// unsigned size less one would wrap. The font settings here have to match those of the drawn line,
// or the measured width no longer tells whether it fits.
float line_width(const PriceSizes& sizes, std::span<const std::string> captions, std::span<const std::string> prices) {
    const auto shaped = [](const std::string& text, float size, int weight) {
        return ui::shape_line(text, {.family = "Barlow", .size = size, .weight = weight, .tabular = true}).width();
    };
    float total = price_parts_gap * float(captions.size() - 1) + side_gap * float(prices.size());
    for (const auto& caption : captions) total += shaped(caption, sizes.caption, 400);
    for (const auto& price : prices) total += shaped(price, sizes.price, 600);
    return total;
}

// Steps down once at most: 12 and 13 become 11 and 12. The smaller line is not measured again, so
// one that is still too long comes back at these sizes as well.
PriceSizes price_sizes(std::span<const std::string> captions, std::span<const std::string> prices, float room) {
    const PriceSizes normal;
    if (line_width(normal, captions, prices) <= room) return normal;
    return {normal.caption - 1, normal.price - 1};
}

// Practice mode sells what it cannot buy; real orders are only ever buys.
Side trade_side(const watcher::Quote& q, bool practice) {
    // Selling needs practice mode, no buy price and a sell price. With neither price the answer is
    // still to buy, and card() decides whether the button is enabled.
    if (practice && !q.buy && q.sell) return {false, "Vender"};
    return {true, "Comprar"};
}

} // namespace

// Both labels of the first option stand for the same setting, usd off. "ARS" is used when the
// whole list is crypto; otherwise the rows may differ in currency and "Origen" is the honest word.
ui::Element Pet::currency_selector(bool all_crypto) {
    const auto accent = ui::rgb(palette.accent);
    auto selector = ui::row()
                        .id("currency")
                        .padding(2)
                        .radius(6)
                        .background(ui::rgb(palette.text).with_alpha(panel::tint::segment_track));
    const std::array<std::pair<const char*, bool>, 2> options{{{all_crypto ? "ARS" : "Origen", false}, {"USD", true}}};
    for (const auto& [label, usd] : options) {
        // The label is a plain char pointer, so the width below compares it through string_view,
        // by its text; == on two pointers would compare addresses.
        const bool current = usd == book.usd;
        auto option = ui::row()
                          .id(label)
                          .label(fmt::format("Mostrar precios en {}", label))
                          .role(ui::Role::Option)
                          .selected(current)
                          .width(std::string_view(label) == "Origen" ? 46.f : 36.f)
                          .height(22)
                          .radius(4)
                          .items(ui::Align::Center)
                          .justify(ui::Justify::Center)
                          .size(12)
                          .weight(600)
                          .child_text(label);
        panel::Clickable look{.focused = panel::ring(accent, 1)};
        // The current option gets no hover or press look, but it keeps the focus ring and its
        // click, which sets the same currency again.
        if (current) {
            option.background(ui::rgb(palette.background)).color(ui::rgb(palette.text));
        } else {
            option.color(ui::rgb(palette.muted));
            look.hover = panel::background(accent, panel::tint::accent_hover);
            look.press = panel::background(accent, panel::tint::period_press);
        }
        // usd is captured by value because the handler runs long after this loop's variables are
        // gone.
        clickable(option, std::move(look),
                  [usd](Pet& pet, const ui::ClickEvent&, ui::Window& w) { pet.action(Action::SetCurrency{usd}, w); });
        selector.child(std::move(option));
    }
    return selector;
}

ui::Element Pet::period_control(const std::string& period) {
    const auto accent = ui::rgb(palette.accent);
    auto control_ = ui::row()
                        .id("change-period")
                        .track_focus(period_trigger)
                        .label(fmt::format("Var. {}", period))
                        .width(100)
                        .height(28)
                        .padding_right(6)
                        .shrink(0)
                        .justify(ui::Justify::End)
                        .items(ui::Align::Center)
                        .gap(4)
                        .weight(600)
                        .color(ui::rgb(palette.text))
                        .radius(6)
                        .child(ui::text("Var.").weight(400).color(ui::rgb(palette.muted)))
                        .child(ui::text(fmt::format("{} ▾", period)));
    // The lambda takes the Pet as an argument instead of capturing this, and the period text is
    // already copied into the elements, so the handler holds no reference to this build.
    return clickable(control_,
                     {.hover = panel::background(accent, panel::tint::accent_hover),
                      .press = panel::background(accent, panel::tint::period_press),
                      .focused = panel::ring(accent, 1)},
                     [](Pet& pet, const ui::ClickEvent& e, ui::Window& w) {
                         panel::period_menu_by_pointer = !e.keyboard;
                         // The action comes before the test below because the test asks for the
                         // state it leaves: a click that closed the menu must not send the focus
                         // to an entry.
                         pet.action(Action::TogglePeriodMenu{}, w);
                         // Opened from the keyboard, the menu takes the focus on the current period.
                         if (e.keyboard && pet.workspace.period_menu)
                             w.focus(pet.period_focus[period_index(pet.book.range)], true);
                     });
}

// Has three forms: a message when there is no quote, the instrument's name when the quote has
// neither side, and otherwise the two prices. The strips of 22 and 32 with the gap of 4 take 58 of
// the fixed 72, and the column centres them.
ui::Element Pet::card(const std::string& period) {
    const std::string& key = form_key();
    const auto d = display_quote(key);
    auto box = ui::box().id("card").height(72).shrink(0).border({1, 0, 0, 0}, ui::rgb(palette.border));
    const watcher::Quote* q = selected();
    if (!q) {
        // This text stands unless a branch below replaces it, and the first that applies wins. A
        // price known without a quote comes first, then a refresh under way, then the missing
        // broker list for an instrument that is not crypto, and last the general error.
        std::string message = fmt::format("Sin cotización de {}", book::ticker(key));
        if (d.price) message = fmt::format("{} · Sin puntas de Ripio en ARS", d.source);
        else if (refreshing) message = "Buscando cotizaciones…";
        else if (workspace.no_broker_list && !book::key_parts(book.selected).crypto())
            message = "WEZ no respondió. Volvé a intentar.";
        else if (status_error) message = *status_error;
        return box.child(panel::strip(72)
                             .gap(8)
                             .child(small(std::move(message)).id("card-message").flex_1().wrap().line_clamp(3))
                             .child(control("Crear alerta", Action::NewAlert{})));
    }

    // The page shows dollars here while the two sides stay in the quote's own currency. That
    // currency is therefore named once in front, as "Ripio ARS" for example, and left out of the
    // two captions.
    const bool usd_crypto = book.usd && q->crypto();
    auto prices_line = panel::strip(22).id("card-prices").gap(price_parts_gap);
    if (!q->buy && !q->sell) {
        prices_line.child(small(fmt::format("{} · {}", q->market, q->name.empty() ? q->symbol : q->name)).truncate());
    } else {
        std::vector<std::string> captions;
        if (usd_crypto) captions.push_back(fmt::format("Ripio {}", q->currency));
        for (const char* word : {"Compra", "Venta"})
            captions.push_back(usd_crypto ? std::string(word) : fmt::format("{} {}", word, q->currency));
        // The order has to follow the captions above, "Compra" before "Venta", because the loop
        // below pairs them by position.
        const std::array prices{q->buy_text, q->sell_text};
        const float room = float(desktop.frame.width) - 2 - 2 * panel::strip_padding;
        const PriceSizes sizes = price_sizes(captions, prices, room);
        if (usd_crypto) prices_line.child(small(captions.front()).size(sizes.caption));
        // The side captions are the last two, so counting from the end skips the optional prefix:
        // for i = 0, three captions give index 1 and two give index 0, "Compra" in both cases.
        for (std::size_t i = 0; i < prices.size(); ++i)
            prices_line.child(ui::row()
                                  .items(ui::Align::Center)
                                  .gap(side_gap)
                                  .child(small(captions[captions.size() - 2 + i]).size(sizes.caption))
                                  .child(panel::heading(prices[i]).size(sizes.price)));
    }

    // A minimum width of 0 lets the column shrink below its text's width; without it a long source
    // would push the buttons out instead of being truncated.
    auto source = ui::column().flex_1().min_width(0).child(small(d.source).size(12).line_height(16).truncate());
    if (!d.change && d.price)
        source.child(small(fmt::format("Sin variación disponible · {}", period)).size(11).line_height(14).truncate());
    const bool practice = tray_state.practice;
    const Side trade = trade_side(*q, practice);
    // Practice needs at least one of the three prices to work with. In real mode missing prices do
    // not disable the button, and pausing disables it in both modes.
    const bool disabled = tray_state.paused || (practice && !q->buy && !q->sell && !q->price);
    auto actions_line = panel::strip(32)
                            .id("card-actions")
                            .gap(6)
                            .child(std::move(source))
                            .child(control("Crear alerta", Action::NewAlert{}))
                            .child(button(trade.label, Action::Simulate{trade.buy}, disabled));
    return box.child(ui::column()
                         .height(ui::full)
                         .justify(ui::Justify::Center)
                         .gap(4)
                         .child(std::move(prices_line))
                         .child(std::move(actions_line)));
}

ui::Element Pet::period_menu(bool all_crypto) {
    auto menu = ui::column()
                    .id("period-menu")
                    .absolute()
                    .top(menu_top)
                    .right(8.f)
                    .width(102)
                    .padding(4)
                    .background(ui::rgb(palette.background))
                    .radius(8)
                    .shadow(ui::Shadow::Medium)
                    .border(1, ui::rgb(palette.border))
                    .block_mouse();
    // The handle at i belongs to the range at i; browse_period() relies on this when it turns the
    // focused handle back into a period.
    for (std::size_t i = 0; i < period_ranges.size(); ++i) {
        const auto range = period_ranges[i];
        menu.child(control(period_label(range, all_crypto), Action::SetRange{range}, i == period_index(book.range))
                       .track_focus(period_focus[i]));
    }
    // A menu opened from the keyboard appears in place, and so does any menu while reduced motion
    // is on. The animation is still attached, but lasts 1 ms and changes nothing.
    const bool slide = panel::period_menu_by_pointer && !tray_state.reduce_motion;
    menu.animate("period-menu", ui::Animation{.duration = slide ? 140ms : 1ms, .easing = ui::ease_out_quint},
                 [slide](ui::Element& e, float p) {
                     if (!slide) return;
                     // From p = 0 to 1 the menu fades in while its top goes from 32 to 36; halfway
                     // through, it stands at 34.
                     e.opacity(p).top(menu_top - menu_slide * (1 - p));
                 });
    return menu;
}

// Keys move the focus through the open menu like the alert metric menu's highlight: the arrows
// step without wrapping, from the current period while the focus is elsewhere; Tab and Shift-Tab
// go round the entries, so the rows behind never take the focus; Return, keypad Enter and Space
// choose. The trigger takes the focus back as the menu closes.
bool Pet::browse_period(const ui::KeyEvent& e, ui::Window& w) {
    const auto& m = e.modifiers;
    // Shift is left out of this test because Shift-Tab needs it. Returning false leaves the key to
    // the caller.
    if (m.control || m.alt || m.command) return false;
    const auto inside = std::ranges::find_if(period_focus, [&](const ui::FocusHandle& h) { return h.is_focused(w); });
    const bool focused = inside != period_focus.end();
    std::size_t index = focused ? std::size_t(inside - period_focus.begin()) : period_index(book.range);
    const std::size_t count = period_ranges.size();
    // At either end an arrow keeps the index, yet the key is still consumed. Tab wraps: from 3 it
    // gives (3 + 1) % 4 = 0, and Shift-Tab from 0 gives (0 + 3) % 4 = 3. Adding count - 1 steps
    // back without taking the unsigned index below zero. A Tab from outside the entries lands on
    // the current period.
    if (e.key == "up" || e.key == "down" || e.key == "tab") {
        if (e.key == "up" && index > 0) --index;
        else if (e.key == "down" && index + 1 < count) ++index;
        else if (e.key == "tab" && focused) index = (index + (m.shift ? count - 1 : 1)) % count;
        w.stop_propagation();
        w.focus(period_focus[index], true);
        return true;
    }
    // With no entry focused, the index is still that of the current period, so this chooses it
    // again. The focus moves after the action, so that the trigger has the last word.
    if (e.key == "enter" || e.key == "space") {
        w.stop_propagation();
        action(Action::SetRange{period_ranges[index]}, w);
        w.focus(period_trigger, true);
        return true;
    }
    if (e.key == "escape") {
        w.stop_propagation();
        action(Action::TogglePeriodMenu{}, w);
        // If the focus was elsewhere, it stays there.
        if (focused) w.focus(period_trigger, true);
        return true;
    }
    return false;
}

ui::Element Pet::market(ui::Window&) {
    const bool all_crypto = all_crypto_list(book.keys);
    const std::string period = period_label(book.range, all_crypto);

    auto header_strip = panel::strip(36)
                            .id("list-header")
                            .padding_left(12)
                            .padding_right(10)
                            .size(13)
                            .color(ui::rgb(palette.muted))
                            .child(ui::row()
                                       .items(ui::Align::Center)
                                       .gap(2)
                                       .child(add_symbol_button())
                                       .child(control("Editar", Action::EditList{})))
                            .child(ui::row()
                                       .flex_1()
                                       .items(ui::Align::Center)
                                       .justify(ui::Justify::End)
                                       .gap(8)
                                       .child(ui::text("Último"))
                                       .child(currency_selector(all_crypto)))
                            .child(period_control(period));

    // The minimum height of 0 lets the list shrink and scroll within the space left between header
    // and card. start_lists_at_top() finds it by the id "watchlist".
    auto list = ui::column().id("watchlist").padding(0, 8).flex_1().min_height(0).scroll_y();
    for (std::size_t i = 0; i < book.keys.size(); ++i)
        list.child(quote_row(i, book.keys[i], book.keys[i] == book.selected, !all_crypto));

    auto page_ = panel::column().id("market").child(std::move(header_strip)).child(std::move(list)).child(card(period));
    // The backdrop is added before the menu and both after the page's content, so the menu lies on
    // top and a click beside it reaches the backdrop, which closes it.
    if (workspace.period_menu) {
        page_.child(menu_backdrop("period-backdrop", Action::TogglePeriodMenu{}));
        page_.child(period_menu(all_crypto));
    }
    return page_;
}
