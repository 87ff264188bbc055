// The quantity model of the simulation page as the core uses it.
#pragma once
#include <optional>
#include <string>
#include "platform/decimal/decimal.h"

namespace watcher { struct Quote; }

struct SimulationQuantity {
    // The quote's currency, a space and the rounded amount of quantity times the side price
    // (the last price for a quote without side prices that is not crypto); none when there
    // is no price or the total is not above zero.
    static std::optional<std::string> total(const decimal::Decimal& quantity, const watcher::Quote&, bool buy);
    // The quantity as the entry shows it, with a decimal comma.
    static std::string entry(const decimal::Decimal& quantity);
};

namespace simulation {

// The unit price a simulated order on that side uses, if the quote has one.
std::optional<decimal::Decimal> side_price(const watcher::Quote&, bool buy);

} // namespace simulation
