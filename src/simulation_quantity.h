// The quantity model that the simulation page, the purchase form and the camera simulation
// share: the allowed quantities, the size of the "−" and "+" steps, the least useful quantity,
// the unit price a side uses and totals. Pure computation, main thread.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include "platform/decimal/decimal.h"

namespace watcher {
struct Quote;
}

namespace interactions {

struct SimulationQuantity {
    // The quote's currency, a space and the amount of quantity times the side price rounded to
    // cents; none without a quantity above zero, a currency, a price, or a total above zero.
    static std::optional<std::string> total(const decimal::Decimal& quantity, const watcher::Quote&, bool buy);
    // The quantity as the entry shows it: its plain digits, scale kept, with a decimal comma.
    static std::string entry(const decimal::Decimal& quantity);
    // The entry's quantity moved by `step` steps (see step_size); none when the text does not
    // read, or the value or the result lies outside the simulation range.
    static std::optional<decimal::Decimal> adjust(std::string_view text, std::int32_t step);
    // The least whole number of units whose total reaches a cent at that price, at least 1;
    // none when the price is not above zero or it would take more than 1000 units.
    static std::optional<decimal::Decimal> initial(const decimal::Decimal& price);
};

// Simulated quantities: above 0, at most 1000, at most 6 written decimals (trailing zeros
// count, so 1,0000000 lies outside).
bool in_range(const decimal::Decimal& quantity);
// The entry text read as a quantity within the range.
std::optional<decimal::Decimal> valid_quantity(std::string_view text);
// The entry text read as a real order's quantity: a whole number of units within the range,
// normalised ("3,00" is 3).
std::optional<decimal::Decimal> order_quantity(std::string_view text);

// One step of the "−" (down) or "+" button from a quantity in range: a unit in the last
// written place past the cents, a cent for a quantity with cents, else a whole unit, except
// that 1 steps down by a cent.
decimal::Decimal step_size(const decimal::Decimal& quantity, bool down);

// The unit price of a side: the side's own price when the quote has any side price or is a
// crypto quote, else the last price.
std::optional<decimal::Decimal> side_price(const watcher::Quote&, bool buy);

} // namespace interactions
