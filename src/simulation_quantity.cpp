/*
 * Reads entry text into checked decimal quantities, and works out steps, side prices and totals,
 * with no state kept between calls. Text passes through book::number and then in_range, which
 * adjust applies again to its result. Written decimals matter: they choose the step size, and only
 * the tests for whole numbers ignore trailing zeros. A failed reading, an overflow or a value out
 * of range comes back as an empty optional.
 */
#include "src/simulation_quantity.h"

#include <algorithm>
#include "src/book.h"
#include "src/watcher.h"

namespace interactions {
namespace {

constexpr std::uint32_t max_decimals = 6;
constexpr std::uint32_t cent_places = 2;

bool whole(const decimal::Decimal& value) { return value.normalized().scale() == 0; }

// One unit in the last written place: 0,001 for a value written with three decimals.
decimal::Decimal unit_at(std::uint32_t scale) { return *decimal::Decimal::from_parts(false, 1, scale); }

} // namespace

bool in_range(const decimal::Decimal& quantity) {
    return !quantity.negative() && !quantity.is_zero() && quantity.scale() <= max_decimals &&
           quantity <= decimal::Decimal(1000);
}

std::optional<decimal::Decimal> valid_quantity(std::string_view text) {
    auto quantity = book::number(text);
    if (!quantity || !in_range(*quantity)) return std::nullopt;
    return quantity;
}

std::optional<decimal::Decimal> order_quantity(std::string_view text) {
    auto quantity = book::number(text);
    if (!quantity) return std::nullopt;
    auto units = quantity->normalized();
    // Trailing zeros are gone before in_range counts decimals, so they can't push a whole number
    // past the limit of six as they can in valid_quantity.
    if (units.scale() != 0 || !in_range(units)) return std::nullopt;
    return units;
}

decimal::Decimal step_size(const decimal::Decimal& quantity, bool down) {
    if (quantity.scale() > cent_places) return unit_at(quantity.scale());
    // A whole step down from 1 would reach zero, which in_range refuses; by a cent it gives 0,99.
    // 2,50 moves by 0,01 but 2,00 by 1.
    if (!whole(quantity) || (down && quantity == decimal::Decimal(1))) return unit_at(cent_places);
    return decimal::Decimal(1);
}

std::optional<decimal::Decimal> side_price(const watcher::Quote& quote, bool buy) {
    if (quote.buy || quote.sell || quote.crypto()) return buy ? quote.buy : quote.sell;
    return quote.price;
}

std::optional<std::string> SimulationQuantity::total(const decimal::Decimal& quantity, const watcher::Quote& quote,
                                                     bool buy) {
    if (quantity.negative() || quantity.is_zero() || quote.currency.empty()) return std::nullopt;
    auto price = side_price(quote, buy);
    if (!price) return std::nullopt;
    auto product = quantity.multiply(*price);
    if (!product) return std::nullopt;
    // Rounding comes before the zero test: 0,001 units at 4 make 0,004, which rounds to nothing
    // and gives no total.
    auto rounded = product->round(2);
    if (rounded.negative() || rounded.is_zero()) return std::nullopt;
    return quote.currency + " " + watcher::pesos(rounded);
}

std::string SimulationQuantity::entry(const decimal::Decimal& quantity) {
    return decimal::argentine(quantity, decimal::plain);
}

std::optional<decimal::Decimal> SimulationQuantity::adjust(std::string_view text, std::int32_t step) {
    if (text.empty()) {
        // An empty entry counts from zero, so one step up gives 1 and a step down is refused.
        decimal::Decimal stepped(step);
        if (!in_range(stepped)) return std::nullopt;
        return stepped;
    }
    auto value = valid_quantity(text);
    if (!value) return std::nullopt;
    // The size is chosen once, from the starting value: two steps down from 2 reach 0 and give
    // nothing.
    auto move = decimal::Decimal(step).multiply(step_size(*value, step < 0));
    if (!move) return std::nullopt;
    auto sum = value->add(*move);
    if (!sum || !in_range(*sum)) return std::nullopt;
    return *sum;
}

std::optional<decimal::Decimal> SimulationQuantity::initial(const decimal::Decimal& price) {
    if (price.negative() || price.is_zero()) return std::nullopt;
    // Half a cent is the target because totals are rounded. At 0,002 it takes 2,5 units, raised to
    // 3, whose 0,006 shows as 0,01.
    auto half_cent = *decimal::Decimal::from_parts(false, 5, 3);
    auto needed = half_cent.divide(price);
    if (!needed) return std::nullopt;
    auto quantity = std::max(needed->ceiling(), decimal::Decimal(1));
    if (quantity > decimal::Decimal(1000)) return std::nullopt;
    return quantity;
}

} // namespace interactions
