/*
 * Turns quantities into the form's Spanish texts; the label passes its step sizes through the same
 * formatter as the amounts, so both drop trailing zeros alike.
 */
#include "src/panel/simulation.h"

#include "src/simulation_quantity.h"

namespace panel::simulation {

std::string quantity_text(const decimal::Decimal& quantity) {
    const auto normal = quantity.normalized();
    return decimal::argentine(normal, normal.scale() == 0 ? decimal::Notation{} : decimal::plain);
}

std::string quantity_label(const std::optional<decimal::Decimal>& quantity) {
    if (!quantity || !interactions::in_range(*quantity)) return "Cantidad · 0,000001 a 1.000";
    const auto minus = interactions::step_size(*quantity, true), plus = interactions::step_size(*quantity, false);
    // The sizes differ where a step down is finer than a step up.
    if (minus == plus) return "Cantidad · ±" + quantity_text(plus);
    return "Cantidad · \u2212" + quantity_text(minus) + " / +" + quantity_text(plus);
}

} // namespace panel::simulation
