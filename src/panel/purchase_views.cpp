#include "src/panel/purchase_views.h"

namespace panel::purchase_views {

std::optional<decimal::Decimal> draft_total(const std::optional<decimal::Decimal>& saved_quantity,
                                            const decimal::Decimal& entry,
                                            const std::optional<decimal::Decimal>& unit_price) {
    const auto& factor = saved_quantity ? saved_quantity : unit_price;
    if (!factor) return std::nullopt;
    auto product = factor->multiply(entry);
    if (!product) return std::nullopt;
    return *product;
}

} // namespace panel::purchase_views
