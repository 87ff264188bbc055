// The practice trade's pages: the simulation with its side toggle, quantity steps, prices,
// total and MEP line, and the review and confirmation of the simulated amounts. Built from Pet on
// every redraw; every click goes through Pet::action.
#include "src/panel/simulation.h"

#include "src/main.h"
#include "src/panel.h"
#include "src/simulation_quantity.h"

namespace {

// Alpha of the muted text on a side option or step button that can't be used. The camera button
// doesn't use it: when disabled it takes the muted colour at full strength.
constexpr float disabled_fade = 0.45f;
constexpr float camera_border = 0.48f;
constexpr float card_tint = 0.06f;
constexpr std::size_t long_total = 17; // characters; a longer total is drawn smaller

// Counts UTF-8 code points by skipping continuation bytes, those of the form 10xxxxxx. "—" is
// three bytes but counts as 1, so the result can be compared with long_total, which is in
// characters.
std::size_t characters(std::string_view text) {
    std::size_t count = 0;
    for (unsigned char c : text) count += (c & 0xC0) != 0x80;
    return count;
}

// The market of an instrument key, "Cripto" for a bare crypto ticker.
std::string market_of(std::string_view key) { return std::string(book::key_parts(key).shown_market()); }

} // namespace

namespace panel::simulation {

// SpaceBetween keeps the button row at the bottom: once the content column reaches its max_height,
// the spare height opens between the two instead of below the buttons.
ui::Element page() {
    return ui::column()
        .width(ui::full)
        .height(ui::full)
        .padding(10, 16, 12, 16)
        .gap(6)
        .justify(ui::Justify::SpaceBetween);
}

// flex_1 takes the height left above the buttons, and the zero minimum lets the column become
// shorter than its children, so a low panel squeezes the content before the button row.
ui::Element content(float max_height) {
    return ui::column().flex_1().min_height(0).max_height(max_height).justify(ui::Justify::SpaceBetween);
}

} // namespace panel::simulation

// Shared base of the side options, the step buttons and the camera button. It sets no text, border
// or colour; each caller adds those to the returned element, for the disabled state too.
ui::Element Pet::simulation_control(panel::Clickable look, std::string id, std::string label, Action a, bool disabled) {
    auto c = ui::row()
                 .id(std::move(id))
                 .label(std::move(label))
                 .role(ui::Role::Button)
                 .items(ui::Align::Center)
                 .justify(ui::Justify::Center)
                 .radius(6)
                 .weight(600)
                 .size(14);
    // A disabled control returns before clickable, so it drops the look and the action together:
    // no hover, press or focus styles and no click. It keeps its id, label and button role.
    if (disabled) return c;
    return clickable(c, std::move(look), std::move(a));
}

// One half of the buy and sell toggle. Being enabled depends on the quote having a price for this
// side, being chosen on workspace.side; the two are independent, so a chosen side may have no
// price.
ui::Element Pet::side_option(bool buy) {
    const auto accent = ui::rgb(palette.accent);
    auto quote = simulation_quote();
    const bool enabled = quote && interactions::side_price(*quote, buy);
    const std::string label = buy ? "Comprar" : "Vender";
    const bool chosen = workspace.side == buy;
    panel::Clickable look{.focused = panel::ring(accent, 2)};
    // Only the other side gets hover and press styles. On the chosen one they would paint over the
    // background and text colour that mark the choice.
    if (!chosen) {
        look.hover = [accent, text = ui::rgb(palette.text)](ui::Style& s) {
            s.background = accent.with_alpha(panel::tint::control_hover);
            s.color = text;
        };
        look.press = panel::background(accent, panel::tint::control_press);
    }
    auto option = simulation_control(std::move(look), buy ? "simulation-buy" : "simulation-sell", label,
                                     Action::Simulate{buy}, !enabled);
    // The transparent border takes the same 1 unit as the accent border of the chosen side, so the
    // label doesn't shift when the choice changes.
    option.flex_1().height(ui::full).radius(4).border(1, ui::transparent).child_text(label);
    option.role(ui::Role::Option).selected(chosen);
    // Returns before the fade below, so the chosen side keeps its full accent colour even when it
    // is disabled for want of a price.
    if (chosen) return option.background(ui::rgb(palette.background)).border(1, accent).color(accent);
    return option.color(ui::rgb(palette.muted).with_alpha(enabled ? 1.f : disabled_fade));
}

// A negative step draws the "−" button, anything else the "+". The step is tried on the current
// input at each redraw, and the button is disabled when adjust gives no quantity. The action
// carries only the step, not the quantity found here.
ui::Element Pet::quantity_step(std::int32_t step) {
    const auto accent = ui::rgb(palette.accent);
    const bool enabled = interactions::SimulationQuantity::adjust(workspace.input, step).has_value();
    const bool down = step < 0;
    panel::Clickable look{.hover =
                              [accent](ui::Style& s) {
                                  s.background = accent.with_alpha(panel::tint::control_hover);
                                  s.color = accent;
                                  s.border_color = accent;
                              },
                          .press = panel::background(accent, panel::tint::control_press),
                          .focused = panel::ring(accent, 2)};
    auto button = simulation_control(std::move(look), down ? "simulation-decrease" : "simulation-increase",
                                     down ? "Disminuir la cantidad" : "Aumentar la cantidad",
                                     Action::StepQuantity{step}, !enabled);
    button.width(36).height(36).shrink(0).size(18).child_text(down ? "\u2212" : "+");
    if (!enabled)
        return button.border(1, ui::rgb(palette.border)).color(ui::rgb(palette.muted).with_alpha(disabled_fade));
    return button.border(1, ui::rgb(palette.faint)).color(ui::rgb(palette.text));
}

// Draws the total of both the form and the review, with a muted "—" when there is none. The value
// never shrinks, so in a narrow panel the label is cut and the amount stays whole.
ui::Element Pet::simulation_total(const std::optional<std::string>& total) {
    auto value = ui::box().id("simulation-total").shrink(0).weight(600).line_height(26);
    // A total of 17 characters is still drawn at size 20; one of 18 drops to 16. The line height
    // stays 26 for both, so the row keeps its height while the quantity changes.
    if (total) value.size(characters(*total) > long_total ? 16 : 20).child_text(*total);
    else value.size(20).color(ui::rgb(palette.muted)).child_text("—");
    return panel::row()
        .items(ui::Align::End)
        .gap(8)
        .child(small("Total sin comisiones").min_width(0).truncate())
        .child(std::move(value));
}

// Converts price times quantity for the line under the total. It gives none when the product can't
// be represented; both pages then fall back to "Sin MEP actualizado" where they draw the line.
std::optional<std::string> Pet::equivalent_total(const decimal::Decimal& price, const decimal::Decimal& quantity,
                                                 std::string_view currency) const {
    auto amount = price.multiply(quantity);
    if (!amount) return std::nullopt;
    // The amount is rounded to two decimals before the conversion, not after: 0.333 times 1.5 is
    // 0.4995 and goes in as 0.50. The wall clock is read on each call, so the answer can change
    // between redraws of the same amounts.
    return prices.equivalent(amount->round(2), currency, clocks.wall());
}

ui::Element Pet::review(std::string label, std::string value) {
    return panel::row()
        .gap(8)
        .child(small(std::move(label)))
        .child(ui::box().shrink(0).size(14).line_height(18).child_text(std::move(value)));
}

namespace {

// The instrument's mark, ticker and market beside the buy and sell toggle.
ui::Element simulation_header(Pet& pet, const std::optional<watcher::Quote>& quote, const std::string& ticker) {
    // The instrument side may shrink to nothing and truncates its ticker, while the toggle beside
    // it has a fixed width, so a long ticker never pushes the toggle out.
    auto instrument = ui::row()
                          .flex_1()
                          .min_width(0)
                          .items(ui::Align::Center)
                          .gap(8)
                          .child(panel::mark(ticker, 26))
                          .child(ui::column()
                                     .min_width(0)
                                     .child(panel::heading(ticker).truncate())
                                     .child(pet.small(quote ? quote->market : "—").size(12).line_height(14)));
    auto toggle = ui::row()
                      .id("simulation-side")
                      .width(176)
                      .height(32)
                      .shrink(0)
                      .padding(2)
                      .gap(2)
                      .radius(6)
                      .background(ui::rgb(pet.palette.accent).with_alpha(panel::tint::side_track))
                      .child(pet.side_option(true))
                      .child(pet.side_option(false));
    return ui::row().height(36).gap(8).items(ui::Align::Center).child(std::move(instrument)).child(std::move(toggle));
}

// The label with the step sizes over the entry between its "−" and "+" steps.
ui::Element simulation_quantity(Pet& pet, const std::optional<decimal::Decimal>& value, const std::string& unit) {
    // An invalid entry arrives here as an empty value, which makes the label show the allowed
    // range instead of the step sizes.
    return ui::column()
        .shrink(0)
        .gap(2)
        .child(ui::row()
                   .height(24)
                   .items(ui::Align::Center)
                   .child(pet.small(panel::simulation::quantity_label(value)).id("simulation-label").size(13)))
        .child(ui::row()
                   .gap(6)
                   .items(ui::Align::Center)
                   .child(pet.quantity_step(-1))
                   .child(pet.entry("Ingresá la cantidad", unit).label("Cantidad").flex_1().min_width(0))
                   .child(pet.quantity_step(1)));
}

// The unit price the total uses, named for where it comes from.
ui::Element simulation_price(Pet& pet, const std::optional<watcher::Quote>& quote,
                             const std::optional<decimal::Decimal>& price) {
    // A limit price decides the label first. Otherwise "Último precio" needs a quote with neither
    // a buy nor a sell price; a quote with just one of them, or no quote at all, reads "Precio de
    // referencia".
    std::string price_label = pet.workspace.limit_price             ? "Precio límite"
                              : !quote || quote->buy || quote->sell ? "Precio de referencia"
                                                                    : "Último precio";
    // Needs the quote for its currency and the price for the chosen side; with either missing the
    // row stays in place and shows "—".
    std::string price_text = quote && price ? quote->currency + " " + book::local(*price) : "—";
    return ui::column().gap(2).child(
        ui::row()
            .id("simulation-price")
            .gap(8)
            .child(pet.small(std::move(price_label)))
            .child(ui::box().shrink(0).size(14).line_height(18).child_text(std::move(price_text))));
}

// "Cancelar" at the left; the camera and "Revisar" at the right.
ui::Element simulation_buttons(Pet& pet, bool unavailable, bool totalled) {
    // The camera needs only a usable price, since gestures can still set the quantity. "Revisar"
    // also needs a total, so an empty or invalid entry disables it and leaves the camera enabled.
    const auto accent = ui::rgb(pet.palette.accent);
    auto camera = pet.simulation_control({.hover = panel::background(accent, panel::tint::accent_hover),
                                          .press = panel::background(accent, panel::tint::add_symbol_press),
                                          .focused = panel::ring(accent, 2)},
                                         "simulation-camera", "Ajustar la cantidad con la cámara y gestos de la mano",
                                         Action::StartGestures{}, unavailable);
    camera.height(32).padding(0, 10).shrink(0).child_text("Cámara y gestos");
    if (unavailable) camera.border(1, ui::rgb(pet.palette.border)).color(ui::rgb(pet.palette.muted));
    else camera.border(1, accent.with_alpha(camera_border)).color(accent);
    // The negative left margin moves "Cancelar" 8 units into the page's side padding of 16. The
    // review page does the same with "Editar", so the two stay aligned.
    return panel::row()
        .shrink(0)
        .child(ui::box().margin(0, 0, 0, -8).child(pet.control("Cancelar", Action::Back{})))
        .child(ui::row()
                   .gap(8)
                   .child(std::move(camera))
                   .child(pet.button("Revisar", Action::ReviewOrder{}, unavailable || !totalled)));
}

} // namespace

// Works everything out from the current quote and input before building, so the price, total and
// conversion in one redraw belong together. Without a quote all three stay empty and the page
// still draws, with dashes and disabled buttons.
ui::Element Pet::simulation_page() {
    auto quote = simulation_quote();
    auto value = interactions::valid_quantity(workspace.input);
    std::optional<std::string> total;
    std::optional<decimal::Decimal> price;
    std::optional<std::string> equivalent;
    if (quote) {
        price = interactions::side_price(*quote, workspace.side);
        // The total comes from the quantity model, while the converted line multiplies price and
        // quantity by itself. Either can be missing without the other, so they are kept as
        // separate optionals.
        if (value) total = interactions::SimulationQuantity::total(*value, *quote, workspace.side);
        if (value && price) equivalent = equivalent_total(*price, *value, quote->currency);
    }
    // True while paused, without a quote, or when the chosen side has no price. The quantity isn't
    // part of it; that reaches the buttons through the total.
    const bool unavailable = !quote || tray_state.paused || !price;
    // Read from the form's key rather than the quote, so the header keeps naming the instrument
    // while its quote is missing.
    const std::string ticker(book::ticker(form_key()));

    auto content = panel::simulation::content(212)
                       .child(simulation_header(*this, quote, ticker))
                       .child(simulation_quantity(*this, value, quote && quote->crypto() ? ticker : "unidades"))
                       .child(simulation_price(*this, quote, price))
                       .child(simulation_total(total));
    // Left out only when there is neither a total nor a conversion, as with an invalid quantity. A
    // total that can't be converted keeps the line and says so.
    if (equivalent || total)
        content.child(small(equivalent.value_or("Sin MEP actualizado"))
                          .id("simulation-equivalent")
                          .size(13)
                          .line_height(16)
                          .text_align(ui::TextAlign::Right));
    return panel::simulation::page()
        .child(std::move(content))
        .child(simulation_buttons(*this, unavailable, total.has_value()));
}

// Draws both the review and the confirmation, told apart by the current page. Quantity, price and
// total come from the stored estimate, not from the live quote, so a price update doesn't change
// what is being reviewed; the conversion alone is worked out again on each redraw.
ui::Element Pet::simulation_review_page() {
    // Everything below reads the estimate, so without one the page is an empty column.
    if (!workspace.estimate) return panel::column();
    const auto& estimate = *workspace.estimate;
    const bool confirmed = page == PanelPage::SimulationConfirmed;

    auto header = ui::row().shrink(0).items(ui::Align::Center).gap(8).height(24);
    if (confirmed) {
        header.child(panel::check(ui::rgb(palette.rise)).width(12).height(10.5f)).child(panel::heading("Confirmación"));
    } else {
        header.child(panel::heading("Revisá los importes"));
    }

    const std::string title =
        std::string(estimate.buy ? "Compra" : "Venta") + " de " + std::string(book::ticker(estimate.key));
    // Only exactly one is singular: 1 gives "1 unidad", while 0.5 gives "0,5 unidades".
    const bool one = estimate.quantity == decimal::Decimal(1);
    auto card = ui::column()
                    .id("simulation-card")
                    .shrink(0)
                    .gap(6)
                    .padding(10, 12)
                    .radius(10)
                    .background(ui::rgb(palette.accent).with_alpha(card_tint))
                    .child(ui::row()
                               .gap(8)
                               .child(ui::box().min_width(0).truncate().weight(600).child_text(title))
                               .child(small(market_of(estimate.key)).shrink(0)))
                    .child(review("Cantidad", panel::simulation::quantity_text(estimate.quantity) +
                                                  (one ? " unidad" : " unidades")))
                    .child(review(workspace.limit_price ? "Precio límite" : "Precio por unidad",
                                  estimate.currency + " " + book::local(estimate.price)))
                    .child(ui::box().width(ui::full).height(1).background(ui::rgb(palette.border)))
                    .child(simulation_total(estimate.total))
                    .child(small(equivalent_total(estimate.price, estimate.quantity, estimate.currency)
                                     .value_or("Sin MEP actualizado"))
                               .id("simulation-equivalent")
                               .size(13)
                               .line_height(16)
                               .text_align(ui::TextAlign::Right));

    auto column = panel::simulation::page().child(
        panel::simulation::content(200).child(std::move(header)).child(std::move(card)));
    // The confirmation ends here, without a button row; "Editar" and "Ver resultado" belong to the
    // review alone.
    if (confirmed) return column;
    // Pausing disables only "Ver resultado"; "Editar" still leads back to the form.
    return column.child(panel::row()
                            .shrink(0)
                            .child(ui::box().margin(0, 0, 0, -8).child(control("Editar", Action::Back{})))
                            .child(button("Ver resultado", Action::ConfirmSimulation{}, tray_state.paused)));
}
