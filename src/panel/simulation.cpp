#include "src/panel/simulation.h"

#include <algorithm>
#include "src/watcher.h"

namespace simulation {

std::optional<decimal::Decimal> side_price(const watcher::Quote& quote, bool buy) {
    if (quote.buy || quote.sell || quote.market == "Cripto") return buy ? quote.buy : quote.sell;
    return quote.price;
}

} // namespace simulation

std::optional<std::string> SimulationQuantity::total(const decimal::Decimal& quantity, const watcher::Quote& quote,
                                                     bool buy) {
    auto price = simulation::side_price(quote, buy);
    if (!price) return std::nullopt;
    auto product = quantity.multiply(*price);
    if (!product) return std::nullopt;
    auto rounded = product->round(2);
    if (rounded.negative() || rounded.is_zero()) return std::nullopt;
    return quote.currency + " " + watcher::pesos(rounded);
}

std::string SimulationQuantity::entry(const decimal::Decimal& quantity) {
    auto text = quantity.normalized().text();
    std::ranges::replace(text, '.', ',');
    return text;
}
