/*
 * Draws the purchase flow and guards the step that sends an order. The form asks two things
 * through one text entry: while purchase.quantity is empty the input is read as a quantity, and
 * once it is kept the same input is read as a limit per unit. After that purchase_page picks a
 * view from purchase.stage, from the estimate through the review to the outcome. purchase_ready is
 * consulted when the form and the send button are drawn and again on approval, so a state that
 * changed in between stops the order.
 */
#include "src/panel/purchase_views.h"

#include "src/main.h"
#include "src/panel.h"
#include "src/simulation_quantity.h"

namespace panel::purchase_views {

// The entry is multiplied by whichever factor is known: the kept quantity if there is one, else
// the unit price. With no quantity kept, an entry of 10 at a unit price of 2.50 gives 25; with 10
// kept, an entry of 2.40 gives 24. The result is empty when there is no factor or the
// multiplication fails.
std::optional<decimal::Decimal> draft_total(const std::optional<decimal::Decimal>& saved_quantity,
                                            const decimal::Decimal& entry,
                                            const std::optional<decimal::Decimal>& unit_price) {
    // A kept quantity wins even when a unit price is given, because the entry is then itself the
    // price.
    const auto& factor = saved_quantity ? saved_quantity : unit_price;
    if (!factor) return std::nullopt;
    auto product = factor->multiply(entry);
    if (!product) return std::nullopt;
    return *product;
}

} // namespace panel::purchase_views

// True only with a connected account, a selected quote that purchase::supported accepts, and
// neither practice nor pause on. The && order matters: account and quote are tested before they
// are dereferenced.
bool Pet::purchase_ready() const {
    const auto* quote = selected();
    bool connected = account && std::holds_alternative<watcher::Account::Connected>(account->v);
    return !tray_state.practice && !tray_state.paused && connected && quote && purchase::supported(*quote);
}

// Checks page, open panel, readiness and side at the moment of the click, since the button was
// drawn from an earlier state. If purchase_order() yields nothing, nothing is approved.
void Pet::approve_purchase(ui::Window& w) {
    if (page == PanelPage::Purchase && panel_open && purchase_ready() && workspace.side) {
        if (auto order = purchase_order()) purchase.approve(*order);
    }
    // Runs on a refusal too, not just after an approval.
    w.notify();
}

namespace {

std::string amount_text(std::string_view currency, const decimal::Decimal& amount) {
    return std::string(currency) + " " + book::local(amount);
}

// The typed value when it counts for the form: an order's quantity while asking it, else a
// limit above zero.
std::optional<decimal::Decimal> counted(std::string_view input, bool quantity) {
    if (quantity) return interactions::order_quantity(input);
    auto value = book::number(input);
    // Zero and negative limits count as no value, just like text that is not a number, so "0"
    // leaves the form without a total.
    if (!value || value->negative() || value->is_zero()) return std::nullopt;
    return value;
}

} // namespace

// A missing amount keeps its row and reads "Sin dato", so the layout holds its place for it. The
// label doubles as the block's id.
ui::Element Pet::purchase_amount(std::string label, const std::optional<decimal::Decimal>& amount,
                                 std::string_view currency) {
    auto line = panel::row()
                    .gap(8)
                    .child(small(label).size(13).shrink(0))
                    .child(ui::box()
                               .grow()
                               .min_width(0)
                               .truncate()
                               .text_align(ui::TextAlign::Right)
                               .size(14)
                               .line_height(18)
                               .child_text(amount ? amount_text(currency, *amount) : "Sin dato"));
    // An amount too long for the panel ends in "…" rather than at its edge.
    auto block = ui::column().id(label).shrink(0).child(std::move(line));
    // Leaves before the equivalent, which needs an amount to dereference.
    if (!amount) return block;
    if (auto equivalent = prices.equivalent(*amount, currency, clocks.wall()))
        block.child(small(std::move(*equivalent)).size(12).line_height(14).text_align(ui::TextAlign::Right).truncate());
    return block;
}

// The id must take the label before small() moves it; the chain evaluates in that order, and
// swapping the two would leave the id with a moved-from string.
ui::Element Pet::purchase_cost(std::string label, const decimal::Decimal& amount, std::string_view currency) {
    return panel::row()
        .id(label)
        .size(14)
        .gap(8)
        .child(small(std::move(label)).size(13).shrink(0))
        .child(ui::box().min_width(0).truncate().child_text(amount_text(currency, amount)));
}

// A heading and a text over a single way out, chosen by the stage rather than by the caller.
ui::Element Pet::purchase_message(std::string heading, std::string text) {
    // Estimating, Review and Failed offer a step back. Any other stage, Unknown among them, gets
    // "Listo", which leads to the watchlist instead.
    const bool back = purchase.stage.is<purchase::Stage::Estimating>() ||
                      purchase.stage.is<purchase::Stage::Review>() || purchase.stage.is<purchase::Stage::Failed>();
    return panel::column()
        .id("purchase-message")
        .padding(16)
        .justify(ui::Justify::SpaceBetween)
        .child(ui::column().gap(6).child(panel::heading(std::move(heading))).child(small(std::move(text)).wrap()))
        .child(panel::row()
                   .justify(ui::Justify::End)
                   .child(back ? control("Volver", Action::Back{}) : control("Listo", Action::OpenWatchlist{})));
}

// Draws either of the form's two steps, or a message when no purchase can be made. The refusals
// run from specific to general: purchase_ready() is also false without a quote or with an
// unsupported one, so testing it first would blame the connection for those cases.
ui::Element Pet::purchase_form() {
    const auto* quote = selected();
    if (!quote) return purchase_message("Sin cotización", "Volvé a elegir el instrumento en Mi lista.");
    if (!purchase::supported(*quote))
        return panel::column()
            .id("purchase-unsupported")
            .padding(16)
            .justify(ui::Justify::SpaceBetween)
            .child(
                ui::column()
                    .gap(6)
                    .child(panel::heading(quote->symbol + " · Sin envío a WEZ"))
                    .child(
                        small("La compra con tu cuenta WEZ está disponible para instrumentos de BCBA, NASDAQ y NYSE.")
                            .wrap()))
            .child(panel::row()
                       .child(control("Volver", Action::Back{}))
                       .child(button("Calcular importe", Action::SetPractice{true})));
    if (!purchase_ready())
        return purchase_message("Compra no disponible",
                                "Verificá la conexión con WEZ y que el seguimiento esté activo.");

    // The kept quantity is what tells the steps apart: labels, entry, total and buttons all follow
    // from whether it is there.
    const auto& kept = purchase.quantity;
    const bool first = !kept;
    auto value = counted(workspace.input, first);
    // The buy price is preferred and the last price stands in for it. Both may be absent; the
    // reference row then reads "Sin dato", and so does the first step's total.
    const auto& reference = quote->buy ? quote->buy : quote->price;
    // Stays empty until the input counts. In the second step the reference price is still shown
    // but no longer enters the total, which is the kept quantity times the typed limit.
    std::optional<decimal::Decimal> total;
    if (value) total = panel::purchase_views::draft_total(kept, *value, reference);

    auto label = ui::row()
                     .id("purchase-entry-label")
                     .gap(8)
                     .margin(0, 0, 4, 0)
                     .child(small(first ? "Cantidad" : "Límite por unidad").size(13).line_height(16));
    // Only the limit is money; a quantity has no equivalent to show.
    if (!first && value)
        if (auto equivalent = prices.equivalent(*value, quote->currency, clocks.wall()))
            label.child(small(std::move(*equivalent)).grow().text_align(ui::TextAlign::Right).size(12).line_height(14));

    const std::string market = " · " + quote->market;
    const std::string next = first ? "Continuar" : "Revisar en WEZ";
    // kept is dereferenced only in the branch where it holds a quantity.
    auto heading = first ? "Comprar " + quote->symbol + market : kept->text() + " × " + quote->symbol + market;
    return panel::column()
        .id("purchase-form")
        .padding(10, 16)
        .justify(ui::Justify::SpaceBetween)
        .child(panel::heading(std::move(heading)))
        .child(purchase_amount(quote->buy ? "Punta de compra" : "Último precio", reference, quote->currency))
        .child(ui::column()
                   .child(std::move(label))
                   .child(first ? entry("1", "unidades").label("Cantidad")
                                : entry("0,00", quote->currency).label("Límite por unidad")))
        .child(purchase_amount("Total sin cargos", total, quote->currency))
        .child(small(first ? "En el siguiente paso elegís el precio máximo."
                           : "Vence hoy · Liquidación T+1. Revisá los cargos.")
                   .size(13)
                   .line_height(16)
                   .wrap())
        .child(panel::row()
                   .child(control(first ? "Cancelar" : "Volver", Action::Back{}))
                   // Without a value that counts it still answers a click, with what is missing.
                   .child(value ? button(next, Action::ReviewOrder{}) : refusing_button(next, Action::ReviewOrder{})));
}

// While purchase_ready() is false the button is returned in muted colours before clickable() is
// applied, so it carries no click handler.
ui::Element Pet::send_button() {
    auto b = ui::row()
                 .id("approve-purchase")
                 .label("Enviar orden de compra a WEZ")
                 .height(32)
                 .padding(0, 12)
                 .items(ui::Align::Center)
                 .radius(6)
                 .size(14)
                 .weight(600)
                 .child_text("Enviar orden a WEZ");
    if (!purchase_ready()) return b.background(ui::rgb(palette.surface)).color(ui::rgb(palette.muted));
    const auto colours = panel::primary(palette);
    b.background(ui::rgb(colours.background)).color(ui::rgb(colours.label));
    // Only a single primary-button pointer click sends: never a key, nor a double click's second.
    return clickable(b,
                     {.hover = panel::background(ui::rgb(colours.hover), 1),
                      .press = panel::background(ui::rgb(colours.pressed), 1),
                      .focus = panel::Clickable::Focus::None},
                     [](Pet& pet, const ui::ClickEvent& e, ui::Window& w) {
                         if (e.keyboard || e.click_count != 1 || e.button != ui::MouseButton::Left) return;
                         pet.approve_purchase(w);
                     });
}

// The figures come from the preview, not from the text entry. Losing the connection leaves them on
// screen, while the footer line and the send button change to say that sending is not possible.
ui::Element Pet::purchase_review(const purchase::Preview& preview) {
    const auto& order = preview.order;
    return panel::column()
        .id("purchase-review")
        .padding(10, 16)
        .justify(ui::Justify::SpaceBetween)
        .child(panel::row().child(panel::heading("Orden de compra")))
        .child(small(order.quantity.text() + " × " + order.symbol + " · " + order.market).color(ui::rgb(palette.text)))
        .child(purchase_amount("Límite por unidad", order.limit_price, order.currency))
        .child(purchase_amount("Monto estimado", preview.amount, order.currency))
        .child(purchase_cost("Comisión", preview.commission, order.currency))
        .child(purchase_cost("IVA", preview.vat, order.currency))
        .child(purchase_cost("Derecho de mercado", preview.market_fee, order.currency))
        .child(small(purchase_ready() ? "Vence hoy · Liquidación T+1" : "Sin conexión con WEZ · No se puede enviar")
                   .size(12))
        .child(panel::row().child(control("Editar", Action::Back{})).child(send_button()));
}

// Maps the current stage to one view. The payload of Review, Placed and Failed is read through
// get, whose pointer is tested before use.
ui::Element Pet::purchase_page() {
    using purchase::Stage;
    const auto& stage = purchase.stage;
    if (stage.is<Stage::Estimating>())
        return purchase_message("Consultando a WEZ…",
                                "Calculando el importe y los cargos. Todavía no enviaste la orden.");
    if (const auto* review = stage.get<Stage::Review>()) return purchase_review(review->preview);
    if (stage.is<Stage::Confirming>())
        return panel::column()
            .id("purchase-sending")
            .items(ui::Align::Center)
            .justify(ui::Justify::Center)
            .child(panel::heading("Enviando la orden a WEZ…"));
    if (const auto* placed = stage.get<Stage::Placed>())
        return panel::column()
            .id("purchase-placed")
            .padding(16)
            .justify(ui::Justify::SpaceBetween)
            .child(ui::column()
                       .gap(6)
                       .child(panel::heading("Orden enviada a WEZ"))
                       .child(small("Orden " + placed->order_id +
                                    ". Consultá su estado en WEZ para verificar si se ejecutó.")
                                  .wrap()))
            .child(panel::row().justify(ui::Justify::End).child(control("Listo", Action::OpenWatchlist{})));
    if (const auto* failed = stage.get<Stage::Failed>()) return purchase_message("Compra sin enviar", failed->message);
    // The outcome is uncertain here, so the text asks to check the orders first, and
    // purchase_message offers "Listo" rather than a way back to the order.
    if (stage.is<Stage::Unknown>())
        return purchase_message("Envío sin verificar",
                                "Revisá tus órdenes en WEZ antes de intentar otra compra. Lumo no vuelve a enviarla.");
    // A stage with no branch above draws an empty column; purchase_form is not among the views
    // chosen here.
    return panel::column();
}
