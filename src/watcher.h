// The texts of amounts, percentages and clock times as the user sees them, in Argentine
// Spanish and Buenos Aires time. Pure functions, safe from any thread.
#pragma once
#include <compare>
#include <string>
#include <string_view>
#include <utility>

#include "platform/decimal/decimal.h"
#include "platform/zones/zones.h"

namespace watcher {

// The amount rounded to two decimals (midpoints away from zero) with a thousands dot and a
// decimal comma: 1.234.567,89; a negative one starts with U+2212 ("−1.500,00"), and one
// that rounds to zero has no sign.
std::string pesos(const decimal::Decimal& amount);
// A percentage given in percent units (1.5 is 1.5 %), rounded like pesos and signed: "+1,23%",
// "−0,50%", "0,00%"; with the sign of the rounded value as the trend.
std::pair<std::string, std::strong_ordering> percentage(const decimal::Decimal& percent);

// The instant's Buenos Aires wall clock by a strftime-style pattern: "%H:%M" gives 14:05,
// "%d/%m" gives 02/03. Without the zone in the system's database a fixed UTC−03:00 (no
// daylight saving) stands in.
std::string local_time(zones::Instant, std::string_view pattern);
// The same with another zone name in place of Buenos Aires, to exercise the fallback.
std::string local_time_for_testing(zones::Instant, std::string_view pattern,
                                   std::string_view zone_name);

} // namespace watcher
