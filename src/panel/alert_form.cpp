// The alert form: the instrument and its current value, the condition ("Avisame si", the metric
// menu, the direction), the target with its shortcuts and distance hint, and the footer. A pure
// function of Pet's state; every control sends an Action.
#include "src/panel/alert_views.h"

#include <fmt/format.h>
#include "src/alerts.h"
#include "src/main.h"
#include "src/panel.h"

namespace panel::alert_views {

// Computes (target − current) / |current| × 100 and words the result. With a current price of 200
// and a target of 210, the difference is 10, the share 0.05 and the label reads 5 above the
// current price. Each arithmetic step may yield no value; the label is then nullopt and alert_form
// leaves the hint blank.
std::optional<std::string> distance_label(const decimal::Decimal& current, const decimal::Decimal& target) {
    const auto difference = target.subtract(current);
    if (!difference) return std::nullopt;
    // Dividing by the absolute value keeps the sign of the difference, so a target above the
    // current value counts as a rise even if that value is negative.
    const auto share = difference->divide(current.abs());
    if (!share) return std::nullopt;
    const auto percent = share->multiply(decimal::Decimal(100));
    if (!percent) return std::nullopt;
    // The sign is tested on the rounded figure, not the exact one: a target of 100.004 against 100
    // is 0.004 %, rounds to zero and reads as being at the current price instead of showing a
    // signed zero.
    const decimal::Decimal rounded = percent->round(2, decimal::Midpoint::ToEven);
    if (rounded > decimal::Decimal()) return fmt::format("+{} % sobre el precio actual", book::local(rounded));
    // The minus sign is part of the text, so the number loses its own here; otherwise two signs
    // would show.
    if (rounded < decimal::Decimal()) return fmt::format("−{} % bajo el precio actual", book::local(rounded.abs()));
    return "En el precio actual";
}

} // namespace panel::alert_views

namespace {

using panel::alert_views::Option;
using namespace std::chrono_literals;

// The menu hangs this far below the top of the trigger's box and slides down its last 4 points.
constexpr float menu_top = 32;
constexpr float menu_slide = 4;

// The menu rows' longer labels.
std::string_view menu_label(book::Metric metric) {
    // Only Portfolio differs from metric_label. The trigger in alert_condition keeps the short
    // label, so a change here affects the menu rows alone.
    return metric == book::Metric::Portfolio ? "Cartera argentina" : panel::alert_views::metric_label(metric);
}

// The text the target is written in after the number.
std::string target_unit(book::Metric metric, const std::string& currency) {
    // The currency matters for Price only. Change, Return and Portfolio all fall to the default,
    // so a new metric that isn't a percentage needs its own case.
    switch (metric) {
    case book::Metric::Price: return currency;
    case book::Metric::Volume: return "unid.";
    default: return "%";
    }
}

// A value of up to 8 decimals in Argentine notation (0,50; 0,0001; 1.234,50).
std::string plain_value(const decimal::Decimal& value) {
    // Rounding comes before formatting, and a tie goes to the even digit: 0.000000005 lies halfway
    // between 0 and 0.00000001 and becomes 0.
    return book::local(value.round(8, decimal::Midpoint::ToEven));
}

} // namespace

// The order of this vector is the order of the menu rows, and its indexes become their ids.
// Portfolio comes last, at index 3 or, when Return is offered, at index 4.
std::vector<book::Metric> Pet::alert_metric_options() const {
    std::vector<book::Metric> options{book::Metric::Price, book::Metric::Change, book::Metric::Volume};
    // Return needs a selected quote that carries a return figure; the pointer is tested first
    // because there may be no selected quote.
    if (const auto* quote = selected(); quote && quote->return_percent) options.push_back(book::Metric::Return);
    options.push_back(book::Metric::Portfolio);
    return options;
}

// Builds the top row: what is watched on the left, its current value on the right. The left side
// takes the spare width and may shrink, while the right side never shrinks, so long names are cut
// before the value is.
ui::Element Pet::alert_subject() {
    const std::string& key = form_key();
    const book::Metric metric = workspace.alert_metric;
    const bool usd = dollar_alert();
    const std::string currency = alert_currency();
    const auto value = alert_value();

    auto left = ui::row().flex_1().min_width(0).items(ui::Align::Center);
    // The portfolio metric is not about one instrument, so this branch shows fixed text and offers
    // no button to pick another.
    if (metric == book::Metric::Portfolio) {
        left.flex_column()
            .items(ui::Align::Start)
            .justify(ui::Justify::Center)
            .child(panel::heading("Cartera argentina").truncate())
            .child(small("Variación diaria estimada").size(12).line_height(16).truncate());
    } else {
        const auto parts = book::key_parts(key);
        const std::string ticker(parts.ticker);
        const std::string market(parts.shown_market());
        // The negative left margin moves the button's surface 8 points into the form's side
        // padding. Together with shrink and the zero minimum width, it lets the button give way to
        // the value on the right.
        auto button = quiet_surface("instrumento", fmt::format("Elegir instrumento, {} · {}", ticker, market))
                          .height(40)
                          .margin(0, 0, 0, -8)
                          .gap(8)
                          .shrink(1)
                          .min_width(0);
        clickable(button, panel::alert_views::quiet_look(ui::rgb(palette.accent)),
                  [](Pet& pet, const ui::ClickEvent& e, ui::Window& w) {
                      pet.send_counted(Action::PickAlertInstrument{}, e, w);
                  });
        // The ticker may shrink and be truncated, but the chevron may not, so the sign that this
        // is a button stays visible beside a long ticker.
        auto name = ui::row()
                        .items(ui::Align::Center)
                        .gap(4)
                        .min_width(0)
                        .child(panel::heading(ticker).truncate().min_width(0))
                        .child(panel::alert_views::glyph(panel::alert_views::chevron_right, ui::rgb(palette.muted))
                                   .width(10)
                                   .height(10)
                                   .shrink(0));
        button.child(panel::mark(ticker, 20))
            .child(ui::column()
                       .min_width(0)
                       .child(std::move(name))
                       .child(small(market).id("instrument-market").size(12).line_height(16).truncate()));
        left.child(std::move(button));
    }

    // The later captions replace this one, and the MEP test comes first. A dollar alert on a
    // crypto key skips the MEP caption, as its dollar price is not described as an estimate.
    std::string caption_text = metric == book::Metric::Price ? "Precio actual" : "Valor actual";
    if (usd && !book::key_parts(key).crypto()) caption_text = "Estimado al MEP";
    else if (public_ars_alert()) caption_text = "Precio CoinGecko";

    // This text stays when there is no current value; each branch below checks the value before
    // using it.
    std::string value_text = "Sin datos";
    // A dollar price is taken from prices.display, not from the value itself, because only that
    // result tells whether it was converted, and so whether the unit reads USD MEP or plain USD.
    if (value && metric == book::Metric::Price && currency == "USD") {
        const auto shown = prices.display(key, selected(), history, history::Range::Source, true, clocks.wall());
        value_text = fmt::format("{} {}", shown.shown_price(), shown.converted ? "USD MEP" : "USD");
    } else if (value && metric == book::Metric::Price) {
        // Prices below 1 go through plain_value, which keeps up to 8 decimals, so a price such as
        // 0.0001 is still readable; from 1 upwards the usual peso format is used.
        value_text =
            fmt::format("{} {}", *value < decimal::Decimal(1) ? plain_value(*value) : watcher::pesos(*value), currency);
    } else if (value) {
        value_text = fmt::format("{} {}", plain_value(*value), target_unit(metric, currency));
    }

    auto right = ui::column()
                     .id("valor")
                     .shrink(0)
                     .items(ui::Align::End)
                     .text_align(ui::TextAlign::Right)
                     .child(small(std::move(caption_text)).size(12).line_height(14))
                     .child(panel::heading(std::move(value_text)).id("current-value").size(15).line_height(16));
    // The equivalent is optional, and its line is added only when there is one. alert_form calls
    // the same helper with the typed target, so both amounts are converted by one rule.
    if (auto equivalent = alert_equivalent(metric, value, currency)) right.child(std::move(*equivalent));

    return ui::row()
        .id("subject")
        .height(44)
        .shrink(0)
        .gap(12)
        .items(ui::Align::Center)
        .child(std::move(left))
        .child(std::move(right));
}

// Builds the sentence row: the metric trigger with its menu, then the two directions. The open
// flag alone decides the trigger's tint, the way its chevron points and whether the menu exists in
// the tree.
ui::Element Pet::alert_condition() {
    const auto accent = ui::rgb(palette.accent);
    const bool open = workspace.metric_menu;
    auto trigger = quiet_surface("métrica", fmt::format("Elegir métrica, {}",
                                                        panel::alert_views::metric_label(workspace.alert_metric)))
                       .gap(4)
                       .weight(600)
                       .color(accent);
    if (open) trigger.background(accent.with_alpha(panel::tint::metric_menu_open));
    trigger.child_text(std::string(panel::alert_views::metric_label(workspace.alert_metric)))
        .child(
            panel::alert_views::glyph(open ? panel::alert_views::chevron_up : panel::alert_views::chevron_down, accent)
                .width(10)
                .height(10)
                .shrink(0));
    // Only a pointer opening slides the menu in; the listener says so right after the action.
    clickable(trigger, panel::alert_views::quiet_look(accent), [](Pet& pet, const ui::ClickEvent& e, ui::Window& w) {
        pet.action(Action::ToggleMetricMenu{}, w);
        // A click made with the keyboard clears the flag, and alert_metric_menu then shows the
        // menu at rest, without the slide.
        pet.workspace.metric_menu_by_pointer = !e.keyboard;
    });
    trigger.on_key_down(tree_listener([](Pet& pet, const ui::KeyEvent& e, ui::Window& w) {
        // Up and down open a closed menu only. Once it is open the keys are left alone here, so
        // that they can go on to whatever moves the highlight.
        if (pet.workspace.metric_menu || (e.key != "up" && e.key != "down")) return;
        // Without this, the key press that opens the menu would also travel on to the handlers
        // further out.
        w.stop_propagation();
        pet.action(Action::ToggleMetricMenu{}, w);
    }));

    // The menu is an absolute child of this box, so it is placed from the trigger and takes no
    // room in the row when it opens.
    auto anchor = ui::box().child(std::move(trigger));
    if (open) anchor.child(alert_metric_menu());

    const bool above = workspace.alert_above;
    // One direction is shown as chosen at a time. Each control sends its own fixed value instead
    // of flipping the current one, so pressing the chosen direction again changes nothing in what
    // is asked for.
    auto direction = ui::row()
                         .items(ui::Align::Center)
                         .margin(0, -8, 0, 0)
                         .child(quiet("Sube a", "Sube a", "Avisarme si sube al objetivo",
                                      Action::SetAlertDirection{true}, above ? Option::Chosen : Option::Unchosen))
                         .child(quiet("Baja a", "Baja a", "Avisarme si baja al objetivo",
                                      Action::SetAlertDirection{false}, above ? Option::Unchosen : Option::Chosen));

    return panel::row()
        .id("condition")
        .height(32)
        .shrink(0)
        .child(ui::row().items(ui::Align::Center).gap(2).child(small("Avisame si")).child(std::move(anchor)))
        .child(std::move(direction));
}

// Builds the open menu from alert_metric_options. A row can be chosen (the alert's metric),
// highlighted (the one the keyboard would take), both or neither, and the two states are drawn
// independently.
ui::Element Pet::alert_metric_menu() {
    const auto accent = ui::rgb(palette.accent);
    auto menu = ui::column()
                    .id("alert-metric-menu")
                    .absolute()
                    .top(menu_top)
                    .left(-4.f)
                    .width(168)
                    .padding(4)
                    .radius(8)
                    .background(ui::rgb(palette.background))
                    .border(1, ui::rgb(palette.border))
                    .shadow(ui::Shadow::Medium)
                    .block_mouse();
    const auto options = alert_metric_options();
    for (std::size_t i = 0; i < options.size(); ++i) {
        const book::Metric metric = options[i];
        const bool chosen = metric == workspace.alert_metric;
        auto row = ui::row()
                       .id("alert-metric", i)
                       .label(std::string(menu_label(metric)))
                       .role(ui::Role::MenuItem)
                       .width(ui::full)
                       .height(28)
                       .padding(0, 8)
                       .items(ui::Align::Center)
                       .justify(ui::Justify::SpaceBetween)
                       .radius(4)
                       .size(14);
        // The highlight holds the metric's numeric value, not a row index. Rows shift when Return
        // is absent, so comparing with i would mark the wrong one.
        if (static_cast<std::uint8_t>(metric) == workspace.metric_highlight)
            row.background(accent.with_alpha(panel::tint::metric_row_highlight));
        row.child_text(std::string(menu_label(metric)));
        // The check is a second child, and the row's space-between layout pushes it to the right
        // edge; the other rows keep their label alone on the left.
        if (chosen)
            row.weight(600).color(accent).selected().child(
                panel::alert_views::glyph(panel::alert_views::check, accent).width(10).height(10).shrink(0));
        // The listener outlives this loop, so it captures the metric by value. It sets the metric
        // first and takes the focus afterwards.
        clickable(row,
                  {.hover = panel::background(accent, panel::tint::accent_hover),
                   .press = panel::background(accent, panel::tint::period_press),
                   .focus = panel::Clickable::Focus::None},
                  [metric](Pet& pet, const ui::ClickEvent&, ui::Window& w) {
                      pet.action(Action::SetAlertMetric{metric}, w);
                      pet.take_focus(w);
                  });
        menu.child(std::move(row));
    }
    // Both conditions are needed for movement. Otherwise the animation lasts 1 ms and its callback
    // changes nothing, which leaves the menu opaque at menu_top.
    const bool slide = workspace.metric_menu_by_pointer && !tray_state.reduce_motion;
    menu.animate("alert-metric-menu", ui::Animation{.duration = slide ? 150ms : 1ms, .easing = ui::ease_out_quint},
                 [slide](ui::Element& e, float t) {
                     // At t = 0 the menu is transparent at 28 points, at t = 0.5 half opaque at
                     // 30, and at t = 1 opaque at its resting 32.
                     if (slide) e.opacity(t).top(menu_top - menu_slide * (1 - t));
                 });
    // Painted and hit after the rest of the panel, so it lies above the form's dismiss layer.
    return ui::deferred(std::move(menu));
}

// Stacks the form from top to bottom. Two optional numbers drive it: the current value and the
// target parsed from the input; either may be missing, and the parts that need them are then left
// out.
ui::Element Pet::alert_form(ui::Window&) {
    const book::Metric metric = workspace.alert_metric;
    const bool price = metric == book::Metric::Price;
    const std::string native = alerts::native_currency(form_key());
    const std::string currency = alert_currency();
    const auto value = alert_value();
    const auto target = book::number(workspace.input);

    auto form = panel::column().id("alert-form").padding(8, 16).gap(2);
    form.child(alert_subject()).child(alert_condition());

    auto header = ui::row().id("target-header").height(28).shrink(0).items(ui::Align::Center);
    if (price) {
        header.child(small("Precio objetivo en").size(13).line_height(16));
        // Only an instrument native to pesos offers a choice of currency. For the others the
        // native currency is plain text, with nothing to press.
        if (native == "ARS") {
            const bool in_usd = currency == "USD";
            header
                .child(quiet("ARS", "ARS", "Objetivo en pesos, ARS", Action::SetAlertCurrency{false},
                             in_usd ? Option::Unchosen : Option::Chosen))
                .child(quiet("USD", "USD", "Objetivo en dólares, USD", Action::SetAlertCurrency{true},
                             in_usd ? Option::Chosen : Option::Unchosen));
        } else {
            header.child(
                small(native).size(13).line_height(16).margin(0, 0, 0, 4).weight(600).color(ui::rgb(palette.text)));
        }
    } else {
        header.child(small("Valor objetivo").size(13).line_height(16));
    }
    form.child(std::move(header));
    form.child(ui::box().shrink(0).child(
        entry("0,00", target_unit(metric, currency))
            .label(price ? fmt::format("Precio objetivo en {}", currency) : std::string("Valor objetivo"))));

    auto under = ui::column().id("target-notes").shrink(0);
    if (auto equivalent = alert_equivalent(metric, target, currency)) under.child(std::move(*equivalent));
    // The row has a fixed height and is added even with no hint, so the form does not jump while
    // the user types. The empty hint box still takes the free width and keeps the shortcuts on the
    // right.
    auto hint_row = ui::row().id("hint-row").height(28).gap(8).items(ui::Align::Center);
    std::optional<std::string> hint;
    // With a price at hand, an empty input gets the instruction and a readable number gets its
    // distance. Text that does not parse as a number gets no hint.
    if (price && value) {
        if (workspace.input.empty()) hint = "Escribí un precio o usá un atajo";
        else if (target) hint = panel::alert_views::distance_label(*value, *target);
    }
    auto hint_box = ui::box().id("hint").flex_1().min_width(0);
    if (hint) hint_box.child(small(std::move(*hint)).size(13).line_height(16).truncate());
    hint_row.child(std::move(hint_box));
    if (price && value) {
        // The label serves as the control's first two arguments and ends its spoken description.
        // The signed percentage travels in the action, so the label and the number must be changed
        // together.
        auto step = [this](std::string label, std::int32_t percent) {
            return quiet(label, label, fmt::format("Fijar el objetivo en el precio actual {}", label),
                         Action::StepAlertTarget{percent}, Option::Command);
        };
        hint_row.child(
            ui::row().items(ui::Align::Center).margin(0, -8, 0, 0).child(step("−5 %", -5)).child(step("+5 %", 5)));
    }
    under.child(std::move(hint_row));
    form.child(std::move(under));

    // This empty box absorbs the spare height and keeps the footer at the bottom.
    form.child(ui::box().flex_1());
    // The flag given to the save button follows the raw text, not the parsed target: it is true
    // only while the input is empty.
    form.child(panel::row()
                   .id("footer")
                   .shrink(0)
                   .child(ui::box().margin(0, 0, 0, -8).child(control("Cancelar", Action::Back{})))
                   .child(button("Crear alerta", Action::SaveAlert{}, workspace.input.empty())));

    // Added last so that it covers the form's other controls while the menu is open. It exists
    // only then, so the toggle it sends closes the menu.
    if (workspace.metric_menu) form.child(menu_backdrop("metric-dismiss", Action::ToggleMetricMenu{}));
    return form;
}
