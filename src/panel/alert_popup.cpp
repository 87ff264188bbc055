// The alert demo's popup, drawn in place of the panel while a demo runs: the alert card, the
// simulated order with its quantity steps and totals, its review and the confirmation. Built
// from Pet::demo on every redraw; every control sends its Action through Pet::action.
#include "src/panel.h"

#include <chrono>
#include <fmt/format.h>
#include "src/main.h"

namespace {

using namespace std::chrono_literals;
using alert_demo::AlertDemo;
namespace step = ::alert_demo::step;

// Used only when the glass effect is on; demo_frame paints an opaque background otherwise.
constexpr float glass_opacity = 0.91f;
// Shared by the camera tile and the order card, so a change here alters both.
constexpr float card_tint = 0.06f;
constexpr float step_tint = 0.10f;
constexpr float fade_floor = 0.78f; // the popup fades in from this opacity

std::string usd(const decimal::Decimal& amount) { return "USD " + watcher::pesos(amount); }

std::string shares_text(const AlertDemo& demo) { return watcher::pesos(demo.shares()) + " SPY"; }

// The card and the order are titled by the alert's own side, but the review by review_buy, because
// the footer lets the user review the opposite operation. The default covers the confirmation.
std::string title(const AlertDemo& demo) {
    switch (demo.step) {
    case step::card:
    case step::order: return demo.side ? "Alerta de compra" : "Alerta de venta";
    case step::review: return demo.review_buy ? "Revisá la compra" : "Revisá la venta";
    default: return "Confirmación";
    }
}

} // namespace

namespace panel::alert_demo {

// Gives the price in demo_quote and the total in demo_confirmed one size, so the main figure looks
// the same across steps.
ui::Element amount(const decimal::Decimal& value) { return heading(usd(value)).size(26).line_height(30); }

} // namespace panel::alert_demo

ui::Element Pet::demo_instrument() {
    return ui::row()
        .id("demo-instrument")
        .height(28)
        .shrink(0)
        .items(ui::Align::Center)
        .gap(8)
        .child(panel::mark("SPY", 28))
        .child(panel::heading("SPY"))
        .child(small("NYSE · USD").size(13));
}

// The sign of the step picks the id, so the two controls in demo_order stay distinct; the step
// itself is the change in quantity sent with the action.
ui::Element Pet::demo_step(std::string label, std::int32_t step, bool disabled) {
    return ui::column()
        .id(step < 0 ? "demo-decrease" : "demo-increase")
        .width(32)
        .shrink(0)
        .radius(6)
        .background(ui::rgb(palette.accent).with_alpha(step_tint))
        .child(control(std::move(label), Action::DemoQuantity{step}, false, disabled));
}

// Draws the instrument, its price and one line that depends on the step: on the card, the shares
// and their total; later, that the price fell to the target for a buy alert or rose to it for a
// sell alert.
ui::Element Pet::demo_quote(const AlertDemo& d) {
    std::string line = d.step == step::card ? shares_text(d) + " · " + usd(d.total_usd())
                       : d.side             ? "Bajó a tu precio objetivo"
                                            : "Subió a tu precio objetivo";
    auto information = ui::column()
                           .id("demo-information")
                           .child(demo_instrument())
                           .child(panel::alert_demo::amount(d.price).id("demo-price").margin(4, 0, 0, 0))
                           .child(small(std::move(line)).id("demo-line").size(13).margin(2, 0, 0, 0));
    auto card = ui::row().id("demo-quote").items(ui::Align::Start).gap(12).padding(0, 15);
    // Without the camera the text takes the whole width. With it the widths are fixed: 204 for the
    // text, a gap of 12 and 104 for the tile make 320, or 350 with the 15 points of padding on
    // each side.
    if (!d.camera_on()) return card.child(information.flex_1().min_width(0));
    // The native layer lays the camera preview over this tile.
    return card.child(information.width(204).shrink(0))
        .child(ui::box()
                   .id("demo-camera")
                   .width(104)
                   .height(78)
                   .shrink(0)
                   .radius(9)
                   .background(ui::rgb(palette.accent).with_alpha(card_tint)));
}

// The popup's card in place of the panel, as tall as its step; a press on it moves the window.
ui::Element Pet::demo_frame(const AlertDemo& d) {
    // The card's width comes from the desktop frame and its height from the step. It starts
    // window_extra lower when the sprite is at the top of the frame, and at the very top
    // otherwise.
    const auto& f = desktop.frame;
    return ui::column()
        .id("demo")
        .absolute()
        .left(0.f)
        .top(f.sprite_y == 0 ? float(desktop::position::window_extra) : 0.f)
        .width(float(f.width))
        .height(float(clicks::demo_height(d.step)))
        .radius(float(desktop::card_radius))
        .clip()
        .border(1, ui::rgb(palette.border))
        .background(ui::rgb(palette.background).with_alpha(glass ? glass_opacity : 1.f))
        .font("Barlow")
        .tabular()
        .size(14)
        .line_height(18)
        .color(ui::rgb(palette.text))
        .padding_top(6)
        .on_mouse_down(ui::MouseButton::Left,
                       tree_listener([](Pet& pet, const ui::MouseEvent& e, ui::Window& w) { pet.press_panel(e, w); }));
}

namespace {

// The title row: a check once confirmed, the step's title, "Precios de ejemplo" on the card, "×".
ui::Element demo_header(Pet& pet, const AlertDemo& d) {
    auto heading = ui::row().items(ui::Align::Center).gap(6);
    if (d.step == step::confirmed)
        heading.child(panel::check(ui::rgb(pet.palette.rise)).width(12).height(10.5f).shrink(0));
    heading.child(panel::heading(title(d)).id("demo-title").size(14).color(ui::rgb(pet.palette.accent)));
    // The empty flexible box separates the title from what follows, so the note and the close
    // control stay at the right whatever the title's length.
    auto header = ui::row()
                      .id("demo-header")
                      .height(33)
                      .shrink(0)
                      .items(ui::Align::Center)
                      .padding(0, 4, 0, 15)
                      .child(std::move(heading))
                      .child(ui::box().flex_1());
    if (d.step == step::card) header.child(pet.small("Precios de ejemplo").size(12));
    header.child(pet.control("×", Action::TogglePanel{}));
    return header;
}

// The order under the quote: the quantity with its steps, the total and its pesos at the example rate.
ui::Element demo_order(Pet& pet, const AlertDemo& d) {
    // The quantity runs from 1 to 100: at 1 the minus control is disabled, at 100 the plus control
    // is. Both limits use inequalities, so a value beyond them also disables its control.
    auto quantity = ui::row()
                        .items(ui::Align::Center)
                        .gap(8)
                        .child(pet.demo_step("\u2212", -1, d.quantity <= 1))
                        .child(panel::heading(shares_text(d)).id("demo-quantity"))
                        .child(pet.demo_step("+", 1, d.quantity >= 100));
    // The quantity and both totals are read from the same demo state, so after a quantity step the
    // next redraw updates them together. The peso line names the example rate beside the amount.
    auto order =
        ui::column()
            .id("demo-order")
            .flex_1()
            .justify(ui::Justify::Center)
            .gap(2)
            .padding(0, 12)
            .radius(10)
            .background(ui::rgb(pet.palette.accent).with_alpha(card_tint))
            .child(panel::row().height(32).child(pet.small("Cantidad").size(13)).child(std::move(quantity)))
            .child(panel::row()
                       .height(24)
                       .child(pet.small("Total sin comisiones").size(13))
                       .child(panel::heading(usd(d.total_usd())).id("demo-total")))
            .child(panel::row()
                       .height(18)
                       .child(pet.small("Ejemplo · 1 USD = ARS " +
                                        watcher::pesos(decimal::Decimal(alert_demo::example_rate)))
                                  .size(12))
                       .child(ui::box().id("demo-pesos").child_text("≈ ARS " + watcher::pesos(d.total_ars()))));
    return ui::column().flex_1().padding(6, 15, 0, 15).child(std::move(order));
}

ui::Element demo_confirmed(Pet& pet, const AlertDemo& d) {
    // The side comes from review_buy, the operation that was reviewed, not from the alert's side;
    // the two differ when the user took the opposite operation.
    const std::string side = d.review_buy ? "Compra" : "Venta";
    return ui::column()
        .id("demo-confirmed")
        .flex_1()
        .padding(0, 15)
        .child(pet.demo_instrument())
        .child(panel::alert_demo::amount(d.total_usd()).margin(4, 0, 0, 0))
        .child(ui::box()
                   .id("demo-order-line")
                   .margin(2, 0, 0, 0)
                   .child_text(fmt::format("{} de {} a {}", side, shares_text(d), usd(d.price))))
        .child(pet.small("≈ ARS " + watcher::pesos(d.total_ars()) + " · Sin envío a WEZ").size(13));
}

// The actions before the confirmation: the conversion and the two sides, then back and confirm.
ui::Element demo_footer(Pet& pet, const AlertDemo& d) {
    auto footer = panel::row().id("demo-footer").height(47).shrink(0).padding(0, 15, 0, 7);
    auto actions = ui::row().shrink(0).items(ui::Align::Center);
    // This comparison, like the one in alert_popup, relies on the order of the step values: card
    // and order come before review, and review before confirmed.
    if (d.step < step::review) {
        footer.child(pet.control(d.step == step::card ? "Ver conversión" : "Ocultar conversión", Action::DemoToggle{}));
        // The plain control offers the opposite of the alert and the main button the alert's own
        // side. For a buy alert, the control sells with DemoReview{false} and the button buys with
        // DemoReview{true}.
        actions.gap(8)
            .child(pet.control(d.side ? "Vender" : "Comprar", Action::DemoReview{!d.side}))
            .child(pet.button(d.side ? "Comprar" : "Vender", Action::DemoReview{d.side}));
    } else {
        // Going back sends the same action as showing or hiding the conversion, so its effect has
        // to depend on the current step.
        footer.child(pet.control("Volver", Action::DemoToggle{}));
        actions.gap(12)
            .child(pet.small("Sin envío a WEZ").size(12))
            .child(pet.button(d.review_buy ? "Confirmar compra" : "Confirmar venta", Action::DemoConfirm{}));
    }
    return footer.child(std::move(actions));
}

} // namespace

// Must be called only while a demo is set, since it is dereferenced without a test. The frame and
// header are common to every step; the body and footer are added by step.
ui::Element Pet::alert_popup(ui::Window&) {
    const AlertDemo& d = *demo;
    auto popup = demo_frame(d).child(demo_header(*this, d));
    switch (d.step) {
    // On the card the quote fills the free height. In the next two steps it is held at 94 points
    // and demo_order takes the rest; order and review share this body and differ in title and
    // footer.
    case step::card: popup.child(demo_quote(d).flex_1()); break;
    case step::order:
    case step::review: popup.child(demo_quote(d).height(94).shrink(0)).child(demo_order(*this, d)); break;
    case step::confirmed: popup.child(demo_confirmed(*this, d)); break;
    default: break;
    }
    // The confirmation has no footer, so the close control in the header is what remains to press.
    if (d.step < step::confirmed) popup.child(demo_footer(*this, d));

    const bool fade = !tray_state.reduce_motion;
    // The name includes the alert's side but not the step: moving between steps keeps the same
    // animation, while a switch to the other side starts a new fade.
    popup.animate(fmt::format("demo-{}", d.side ? 1 : 0),
                  ui::Animation{.duration = fade ? 150ms : 1ms, .easing = ui::ease_out_quint},
                  [fade](ui::Element& e, float progress) {
                      // The opacity goes from 0.78 to 1, passing 0.89 at half progress. With
                      // reduced motion it is left untouched, and the popup is at full strength at
                      // once.
                      if (fade) e.opacity(fade_floor + (1 - fade_floor) * progress);
                  });
    return popup;
}
