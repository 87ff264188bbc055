// The alerts page with its rule rows, the dividend switch and the last fired alert's notice;
// the example requests of the free-text page; and the quiet controls every alert view uses.
#include "src/panel/alert_views.h"

#include <fmt/format.h>
#include "src/alerts.h"
#include "src/main.h"
#include "src/panel.h"

namespace panel::alert_views {

// Shape and colour are captured by value because the canvas callback runs when the element is
// painted, after the caller's arguments may be gone.
ui::Element glyph(const Shape& shape, ui::Color colour) {
    return ui::canvas([shape, colour](ui::Bounds at, ui::Painter& painter) {
        std::array<ui::Point, 3> points;
        // Moves the points to the element's origin without scaling them: with the origin at (100,
        // 50), the check's corner (4, 8) lands at (104, 58). An element larger than 10 x 10
        // therefore keeps the glyph at its top left.
        for (std::size_t i = 0; i < shape.size(); ++i) points[i] = {at.origin.x + shape[i].x, at.origin.y + shape[i].y};
        painter.stroke(points, 1.6f, colour);
    });
}

ui::Element toggle(bool on, const tray::Palette& palette) {
    const ui::Color track =
        on ? ui::rgb(palette.accent) : ui::rgb(palette.text).with_alpha(panel::tint::switch_off_track);
    // The 12-pixel knob keeps a margin of 2 on its near side in both states: on, 28 - 12 - 14
    // leaves 2 at the right; off, left is 2. Vertically, 16 - 12 - 2 leaves 2 below. A change of
    // track or knob size has to be carried into these offsets.
    return ui::box().width(28).height(16).shrink(0).radius(9999).background(track).child(
        ui::box()
            .absolute()
            .top(2.f)
            .left(on ? 14.f : 2.f)
            .width(12)
            .height(12)
            .radius(9999)
            .background(ui::rgb(palette.background)));
}

// Sets the three looks and leaves the focus policy at Clickable's default; command_example
// overrides that on its own copy. The focused look recolours a border, so it relies on the clear
// one that quiet_surface draws.
panel::Clickable quiet_look(ui::Color accent) {
    return {.hover = panel::background_and_text(accent, panel::tint::accent_hover),
            .press = panel::background(accent, panel::tint::period_press),
            .focused = panel::border_colour(accent)};
}

// The switch has no default, so a value outside the five metrics falls through to the empty text.
// The views point at string literals and stay valid for the whole run.
std::string_view metric_label(book::Metric metric) {
    switch (metric) {
    case book::Metric::Price: return "Precio";
    case book::Metric::Change: return "Variación";
    case book::Metric::Volume: return "Volumen";
    case book::Metric::Return: return "Rendimiento";
    case book::Metric::Portfolio: return "Cartera AR";
    }
    return "";
}

} // namespace panel::alert_views

namespace {

using panel::alert_views::metric_label;
using panel::alert_views::Option;

// The bell of the empty state and the percent sign of a portfolio rule, as pixel glyphs.
constexpr panel::GlyphRows bell{0x18, 0x3C, 0x42, 0x42, 0x42, 0x81, 0xFF, 0x00, 0x18};
constexpr panel::GlyphRows percent{0x00, 0xC3, 0xC6, 0x0C, 0x18, 0x30, 0x63, 0xC3, 0x00};

// "SPY · NYSE" for a market instrument, the key itself for a crypto asset.
std::string rule_title(const book::Rule& rule) {
    // The empty key is caught here, before key_parts has to split it, so a rule without an
    // instrument gets the portfolio title whatever its metric.
    if (rule.metric == book::Metric::Portfolio || rule.key.empty()) return "Cartera argentina";
    const auto parts = book::key_parts(rule.key);
    if (parts.crypto()) return rule.key;
    return fmt::format("{} · {}", parts.ticker, parts.market);
}

} // namespace

// The base that quiet, the dividend switch, the remove button and the example rows build on. It
// attaches no listener and sets no role; callers add those. The 2-pixel border is drawn at alpha 0
// from the start, so gaining the focus changes a colour and not the size of the control.
ui::Element Pet::quiet_surface(std::string id, std::string label) {
    const auto accent = ui::rgb(palette.accent);
    auto surface = ui::row()
                       .id(std::move(id))
                       .label(std::move(label))
                       .height(28)
                       .padding(0, 6)
                       .items(ui::Align::Center)
                       .shrink(0)
                       .radius(6)
                       .border(2, accent.with_alpha(0))
                       .size(14);
    return surface;
}

// For repeated controls: the base is built with an empty id, which the name and index pair then
// replaces, so that rows sharing a name still get distinct ids.
ui::Element Pet::quiet_surface(std::string_view name, std::size_t index, std::string label) {
    return quiet_surface(std::string(), std::move(label)).id(name, index);
}

// Turns a quiet surface into a finished control: colours and weight, then the role, then the
// listener that carries the action, then the text.
ui::Element Pet::quiet(std::string id, std::string label, std::string accessibility, Action a, Option option) {
    const auto accent = ui::rgb(palette.accent);
    auto control = quiet_surface(std::move(id), std::move(accessibility)).justify(ui::Justify::Center);
    // Chosen and Command look alike here, accent at weight 600; the role and the underline below
    // tell them apart. Unchosen alone is muted at 400.
    control.color(option == Option::Unchosen ? ui::rgb(palette.muted) : accent)
        .weight(option == Option::Unchosen ? 400 : 600);
    // Either side of a choice is an option that readers hear chosen or not; a command a button.
    if (option == Option::Command) control.role(ui::Role::Button);
    else control.role(ui::Role::Option).selected(option == Option::Chosen);
    clickable(control, panel::alert_views::quiet_look(accent), std::move(a));
    control.child_text(std::move(label));
    // The underline is absolute, so choosing an option does not move its text. Its insets of 6
    // match the surface's horizontal padding, which makes it as wide as the content area.
    if (option == Option::Chosen)
        control.child(ui::box().absolute().left(6.f).right(6.f).bottom(1.f).height(2).radius(9999).background(accent));
    return control;
}

ui::Element Pet::caption(std::string text) const {
    return small(std::move(text)).size(13).line_height(16).color(ui::rgb(palette.muted));
}

// A hint line for a price target, or none. The presence check stands before the dereference, and
// targets of zero or below are turned away before any conversion is tried.
std::optional<ui::Element> Pet::alert_equivalent(book::Metric metric, const std::optional<decimal::Decimal>& target,
                                                 std::string_view currency) const {
    if (metric != book::Metric::Price || !target || !(*target > decimal::Decimal(0))) return std::nullopt;
    // The wall clock is passed along with the amount and its currency. A conversion that yields
    // nothing drops the line altogether, so callers need no placeholder.
    auto text = prices.equivalent(*target, currency, clocks.wall());
    if (!text) return std::nullopt;
    return small(std::move(*text)).size(12).line_height(14);
}

// Stacks a fixed header, the optional notice, the scrolling list and a fixed dividend strip. The
// list is the part that gives way when the panel is short.
ui::Element Pet::alerts(ui::Window&) {
    const auto rise = ui::rgb(palette.rise);
    auto page = panel::column();

    auto header = panel::strip(44);
    header.child(panel::heading("Mis alertas").grow().min_width(0).truncate())
        .child(control("Probar", Action::DemoAlert{true}))
        .child(control("Escribir", Action::OpenChat{}))
        .child(button("Crear alerta", Action::NewAlert{}));
    page.child(std::move(header));

    // The notice exists while alert_bubble holds a text; without one no space is kept for it, and
    // the list starts right under the header.
    if (workspace.alert_bubble) {
        auto bar =
            ui::row()
                .id("alert-bubble")
                .height(28)
                .padding(0, 10)
                .items(ui::Align::Center)
                .radius(6)
                .background(rise.with_alpha(panel::tint::alert_bubble))
                .child(small(*workspace.alert_bubble).size(13).line_height(16).color(rise).truncate().min_width(0));
        page.child(ui::box().padding(0, 16, 4, 16).shrink(0).child(std::move(bar)));
    }

    // The zero minimum height lets the list shrink below the height of its rows and scroll;
    // without it a long list would push the dividend strip out of the page.
    auto list = ui::column().id("alerts").flex_1().min_height(0).scroll_y();
    if (book.alerts.empty()) list.child(alerts_empty_state());
    // Rows are built by position, and this loop is what guarantees alert_row an index inside
    // book.alerts.
    for (std::size_t i = 0; i < book.alerts.size(); ++i) list.child(alert_row(i));
    page.child(std::move(list));

    // One reading of the setting feeds the spoken label, the selected state, the visible word and
    // the knob, so they cannot disagree within a draw.
    const bool on = book.dividends;
    const std::string state = on ? "Activados" : "Desactivados";
    auto dividends =
        quiet_surface("dividendos", fmt::format("Avisos de dividendos, {}", on ? "activados" : "desactivados"))
            .gap(8)
            .role(ui::Role::Toggle)
            .selected(on);
    // The whole surface is the click target, since the switch inside it has no listener. The click
    // sends the action and flips nothing here; the new state shows once book.dividends has changed
    // and the page is drawn again.
    clickable(
        dividends, panel::alert_views::quiet_look(ui::rgb(palette.accent)),
        [](Pet& pet, const ui::ClickEvent& e, ui::Window& w) { pet.send_counted(Action::ToggleDividends{}, e, w); });
    dividends.child(small(state).size(13).line_height(16).color(ui::rgb(on ? palette.text : palette.muted)))
        .child(panel::alert_views::toggle(on, palette));
    page.child(panel::strip(40)
                   .id("dividend-strip")
                   .padding_right(8)
                   .border({1, 0, 0, 0}, ui::rgb(palette.border))
                   .child(small("Avisos de dividendos"))
                   .child(std::move(dividends)));
    return page;
}

ui::Element Pet::alerts_empty_state() const {
    auto bell_square = ui::box()
                           .width(32)
                           .height(32)
                           .shrink(0)
                           .radius(8)
                           .background(ui::rgb(0x2309D6))
                           .child(panel::glyph(bell, {6, 4}, 2.5f).width(32).height(32));
    auto words = ui::column()
                     .grow()
                     .min_width(0)
                     .gap(5)
                     .child(panel::heading("Avisos de precio"))
                     .child(small("Elegí un activo y el precio al que querés recibir el aviso.").wrap())
                     .child(small("«Avisame si SPY baja a 690 dólares»").size(13).color(ui::rgb(palette.accent)));
    return ui::row()
        .id("alerts-empty")
        .padding(16, 16, 0, 16)
        .gap(12)
        .child(std::move(bell_square))
        .child(std::move(words));
}

// The index must be below book.alerts.size(); it is not checked here. The rule is held by
// reference while the row is built, and the remove listener takes its own copy because it runs
// later.
ui::Element Pet::alert_row(std::size_t index) {
    const book::Rule& rule = book.alerts[index];
    const bool portfolio = rule.metric == book::Metric::Portfolio;

    // A portfolio rule gets a drawn percent sign in place of a ticker's mark. Both are 26 wide, so
    // the titles of all rows start at the same x.
    ui::Element mark = portfolio ? ui::box()
                                       .width(26)
                                       .height(26)
                                       .shrink(0)
                                       .radius(6)
                                       .background(ui::rgb(0x5D51FC))
                                       .child(panel::glyph(percent, {5, 4}, 2).width(26).height(26))
                                 : panel::mark(book::ticker(rule.key), 26);

    const auto value = rule_value(rule);
    // A missing value is tested first and wins over reached: a rule that has fired but has no
    // current value reads "Sin datos", not "Alcanzada".
    const auto [state, state_colour] = !value         ? std::pair{"Sin datos", palette.muted}
                                       : rule.reached ? std::pair{"Alcanzada", palette.rise}
                                                      : std::pair{"Activa", palette.accent};
    auto title_line = ui::row()
                          .items(ui::Align::Center)
                          .gap(8)
                          .child(panel::heading(rule_title(rule)).truncate().min_width(0).shrink())
                          .child(small(state).size(12).color(ui::rgb(state_colour)).shrink(0));
    auto block = ui::column()
                     .grow()
                     .min_width(0)
                     .child(std::move(title_line))
                     .child(small(rule.description()).color(ui::rgb(palette.text)));
    // The currency the target is expressed in: dollars when the rule says so, otherwise the
    // instrument's native one. It is worked out for every metric, but alert_equivalent uses it for
    // price rules alone.
    const std::string currency = rule.usd ? std::string("USD") : alerts::native_currency(rule.key);
    if (auto equivalent = alert_equivalent(rule.metric, rule.target, currency)) block.child(std::move(*equivalent));

    // The row acts on the rule it showed: a click that comes after the list changed under it
    // (a second quick click, a reordering) redraws instead of removing another rule.
    auto remove = quiet_surface("alert", index, control_label("Quitar", Action::RemoveAlert{index}))
                      .justify(ui::Justify::Center)
                      .color(ui::rgb(palette.muted))
                      .weight(600);
    // The copy in shown is what makes the later comparison possible. With rules A and B, removing
    // A moves B to index 0; a second click on A's old button finds B there, not A, and just
    // redraws.
    clickable(remove, panel::alert_views::quiet_look(ui::rgb(palette.accent)),
              [index, shown = rule](Pet& pet, const ui::ClickEvent& e, ui::Window& w) {
                  const auto& rules = pet.book.alerts;
                  // The bounds test has to come first: after the last rule is removed, its old
                  // index equals the new size and must not be read.
                  if (index < rules.size() && rules[index] == shown) pet.send_counted(Action::RemoveAlert{index}, e, w);
                  else w.notify();
              });
    remove.child_text("Quitar");

    return panel::row()
        .id("alert-row", index)
        .shrink(0)
        .padding(7, 8, 7, 16)
        .gap(8)
        .border({1, 0, 0, 0}, ui::rgb(palette.border))
        .child(std::move(mark))
        .child(std::move(block))
        .child(std::move(remove));
}

// Builds an example that fills in the request field when clicked and sends nothing. The metric
// serves for the label at the right; the listener uses the text alone.
ui::Element Pet::command_example(std::size_t index, std::string_view text, book::Metric metric) {
    auto row = quiet_surface("command-example", index, fmt::format("Completar el pedido con «{}»", text))
                   .width(ui::full)
                   .gap(8)
                   .justify(ui::Justify::SpaceBetween);
    // The example text grows and is cut short when space runs out, while the metric label keeps
    // its width.
    row.child(ui::text(std::string(text)).grow().min_width(0).truncate())
        .child(small(std::string(metric_label(metric))).size(13).line_height(16).shrink(0));
    auto look = panel::alert_views::quiet_look(ui::rgb(palette.accent));
    look.focus = panel::Clickable::Focus::Kept;
    // The listener owns a std::string copy, since the view passed in may not outlive this call.
    return clickable(row, std::move(look),
                     [text = std::string(text)](Pet& pet, const ui::ClickEvent& e, ui::Window& w) {
                         auto& workspace = pet.workspace;
                         workspace.input = text;
                         // Anchor and head both go to the end, counted in bytes: "dólares" puts
                         // them at 8 in UTF-8, not 7. The input is replaced first, so the position
                         // belongs to the new text.
                         workspace.cursor.anchor = workspace.cursor.head = text.size();
                         workspace.select_all = true;
                         workspace.message.clear();
                         // A pointer click hands the focus over explicitly, because the look above
                         // keeps the click from moving it. A keyboard activation leaves the focus
                         // where it is.
                         if (!e.keyboard) pet.take_focus(w);
                         w.notify();
                     });
}

namespace {

// Caps the rows built per draw. With 100 candidates the first 40 appear, and the rest are reached
// by narrowing the search.
constexpr std::size_t picker_rows = 40;

// "NYSE · USD · ETF" for a market key (a missing part is empty), "Cripto" for a crypto asset.
std::string picker_detail(std::string_view key) {
    const auto parts = book::key_parts(key);
    if (parts.crypto()) return "Cripto";
    return fmt::format("{} · {} · {}", parts.market, parts.currency, parts.type);
}

} // namespace

// Lists the candidates under a search field and marks the form's current instrument. The
// candidates are worked out anew on each draw and once more on each click.
ui::Element Pet::alert_picker() {
    const auto accent = ui::rgb(palette.accent);
    auto page_column = panel::column();
    page_column.child(panel::strip(44)
                          .padding_right(8)
                          .child(panel::heading("Elegí un instrumento"))
                          .child(control("Cancelar", Action::Back{})));
    page_column.child(ui::box().padding(0, 16, 8, 16).child(entry("Buscar por símbolo o nombre", "")));

    auto list = ui::column().id("alert-instruments").flex_1().min_height(0).scroll_y();
    const auto candidates = alert_candidates();
    if (candidates.empty()) list.child(panel::strip(48).child(small("No encontré ese instrumento.")));
    // The rows are the first candidates in order, so a row number is also an index into the full
    // list and can go into the action unchanged.
    for (std::size_t i = 0; i < std::min(candidates.size(), picker_rows); ++i) {
        const std::string& key = candidates[i];
        const std::string ticker(book::ticker(key));
        const std::string detail = picker_detail(key);
        const bool chosen = key == form_key();
        auto row = panel::strip(40)
                       .id("alert-instrument", i)
                       .label(fmt::format("Elegir {}, {}", ticker, detail))
                       .shrink(0)
                       .padding(0, 14)
                       .gap(8)
                       .border(2, accent.with_alpha(0));
        // The chosen row is tinted and also flagged as selected, so the choice does not rest on
        // colour alone.
        if (chosen) row.background(accent.with_alpha(panel::tint::picker_row_chosen)).selected();
        row.child(panel::mark(ticker, 20))
            .child(panel::heading(ticker).size(15))
            .child(caption(detail).flex_1().truncate());
        // The size equals the glyph's own 10 x 10 canvas. The caption before it takes the free
        // width and so pushes the check to the right edge.
        if (chosen)
            row.child(panel::alert_views::glyph(panel::alert_views::check, accent).width(10).height(10).shrink(0));
        // The row chooses the instrument it showed; a click after the candidates changed under
        // it redraws instead.
        clickable(row,
                  {.hover = panel::background(accent, panel::tint::picker_row_hover),
                   .press = panel::background(accent, panel::tint::period_press),
                   .focused = panel::border_colour(accent),
                   .focus = panel::Clickable::Focus::Kept},
                  [i, key](Pet& pet, const ui::ClickEvent& e, ui::Window& w) {
                      // The list is asked for again because the search may have changed since the
                      // draw. Position and key must both match: if row 2 now holds another key, or
                      // the list has shrunk to two entries, nothing is chosen.
                      const auto now = pet.alert_candidates();
                      if (i < now.size() && now[i] == key) pet.send_counted(Action::ChooseAlertInstrument{i}, e, w);
                      else w.notify();
                      // Runs on both paths, after a choice and after a mere redraw, and for
                      // keyboard clicks too, unlike in command_example.
                      pet.take_focus(w);
                  });
        list.child(std::move(row));
    }
    page_column.child(std::move(list));
    return page_column;
}
