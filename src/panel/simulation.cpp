#include "src/panel/simulation.h"

#include <algorithm>
#include "src/book.h"
#include "src/watcher.h"

namespace panel::simulation {
namespace {

constexpr std::uint32_t max_decimals = 6;
constexpr std::uint32_t cent_places = 2;

bool whole(const decimal::Decimal& value) { return value.normalized().scale() == 0; }

// One unit in the last written place: 0,001 for a value written with three decimals.
decimal::Decimal unit_at(std::uint32_t scale) { return *decimal::Decimal::from_parts(false, 1, scale); }

decimal::Decimal hundredth() { return unit_at(cent_places); }

std::string with_comma(std::string text) {
    std::ranges::replace(text, '.', ',');
    return text;
}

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

std::optional<decimal::Decimal> side_price(const watcher::Quote& quote, bool buy) {
    if (quote.buy || quote.sell || quote.market == "Cripto") return buy ? quote.buy : quote.sell;
    return quote.price;
}

std::string quantity_text(const decimal::Decimal& quantity) {
    if (whole(quantity)) {
        auto text = book::local(quantity);
        if (text.ends_with(",00")) text.resize(text.size() - 3);
        return text;
    }
    return with_comma(quantity.normalized().text());
}

std::string quantity_label(const std::optional<decimal::Decimal>& quantity) {
    if (!quantity || !in_range(*quantity)) return "Cantidad · 0,000001 a 1.000";
    const auto& value = *quantity;
    const bool fine = value.scale() > cent_places;
    decimal::Decimal minus = fine ? unit_at(value.scale())
                             : whole(value) && value != decimal::Decimal(1) ? decimal::Decimal(1)
                                                                            : hundredth();
    decimal::Decimal plus = fine ? unit_at(value.scale()) : whole(value) ? decimal::Decimal(1) : hundredth();
    if (minus == plus) return "Cantidad · ±" + quantity_text(plus);
    return "Cantidad · \u2212" + quantity_text(minus) + " / +" + quantity_text(plus);
}

} // namespace panel::simulation

namespace simulation = panel::simulation;

std::optional<std::string> SimulationQuantity::total(const decimal::Decimal& quantity, const watcher::Quote& quote,
                                                     bool buy) {
    if (quantity.negative() || quantity.is_zero() || quote.currency.empty()) return std::nullopt;
    auto price = simulation::side_price(quote, buy);
    if (!price) return std::nullopt;
    auto product = quantity.multiply(*price);
    if (!product) return std::nullopt;
    auto rounded = product->round(2);
    if (rounded.negative() || rounded.is_zero()) return std::nullopt;
    return quote.currency + " " + watcher::pesos(rounded);
}

std::string SimulationQuantity::entry(const decimal::Decimal& quantity) {
    return simulation::with_comma(quantity.text());
}

std::optional<decimal::Decimal> SimulationQuantity::adjust(std::string_view text, std::int32_t step) {
    if (text.empty()) {
        decimal::Decimal stepped(step);
        if (!simulation::in_range(stepped)) return std::nullopt;
        return stepped;
    }
    auto value = simulation::valid_quantity(text);
    if (!value) return std::nullopt;
    decimal::Decimal place = value->scale() > simulation::cent_places ? simulation::unit_at(value->scale())
                             : !simulation::whole(*value)                ? simulation::hundredth()
                             : step < 0 && *value == decimal::Decimal(1) ? simulation::hundredth()
                                                                         : decimal::Decimal(1);
    auto move = decimal::Decimal(step).multiply(place);
    if (!move) return std::nullopt;
    auto sum = value->add(*move);
    if (!sum || !simulation::in_range(*sum)) return std::nullopt;
    return *sum;
}

std::optional<decimal::Decimal> SimulationQuantity::initial(const decimal::Decimal& price) {
    if (price.negative() || price.is_zero()) return std::nullopt;
    auto half_cent = *decimal::Decimal::from_parts(false, 5, 3);
    auto needed = half_cent.divide(price);
    if (!needed) return std::nullopt;
    auto quantity = std::max(needed->ceiling(), decimal::Decimal(1));
    if (quantity > decimal::Decimal(1000)) return std::nullopt;
    return quantity;
}
