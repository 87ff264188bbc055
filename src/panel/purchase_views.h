// The real purchase: the form on the simulation page while orders are sent to WEZ, and the page
// that follows the order through its stages. Main thread.
#pragma once
#include <optional>
#include "platform/decimal/decimal.h"

namespace panel::purchase_views {

// The running total of the form before any estimate: the kept quantity times the typed limit,
// or, while the form asks for the quantity, the typed quantity times the unit price. Exact;
// none when a factor is missing or the product overflows.
std::optional<decimal::Decimal> draft_total(const std::optional<decimal::Decimal>& saved_quantity,
                                            const decimal::Decimal& entry,
                                            const std::optional<decimal::Decimal>& unit_price);

} // namespace panel::purchase_views
