#include "src/panel/simulation.h"

#include <algorithm>
#include "src/book.h"
#include "src/simulation_quantity.h"

namespace panel::simulation {

std::string quantity_text(const decimal::Decimal& quantity) {
    if (quantity.normalized().scale() == 0) {
        auto text = book::local(quantity);
        if (text.ends_with(",00")) text.resize(text.size() - 3);
        return text;
    }
    std::string text = quantity.normalized().text();
    std::ranges::replace(text, '.', ',');
    return text;
}

std::string quantity_label(const std::optional<decimal::Decimal>& quantity) {
    if (!quantity || !interactions::in_range(*quantity)) return "Cantidad · 0,000001 a 1.000";
    const auto minus = interactions::step_size(*quantity, true), plus = interactions::step_size(*quantity, false);
    if (minus == plus) return "Cantidad · ±" + quantity_text(plus);
    return "Cantidad · \u2212" + quantity_text(minus) + " / +" + quantity_text(plus);
}

} // namespace panel::simulation
