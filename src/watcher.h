// The texts of amounts, percentages and clock times as the user sees them, in Argentine
// Spanish and Buenos Aires time. Pure functions, safe from any thread.
#pragma once
#include <string>
#include <string_view>

#include "platform/zones/zones.h"

namespace watcher {

// The instant's Buenos Aires wall clock by a strftime-style pattern: "%H:%M" gives 14:05,
// "%d/%m" gives 02/03. Without the zone in the system's database a fixed UTC−03:00 (no
// daylight saving) stands in.
std::string local_time(zones::Instant, std::string_view pattern);
// The same with another zone name in place of Buenos Aires, to exercise the fallback.
std::string local_time_for_testing(zones::Instant, std::string_view pattern,
                                   std::string_view zone_name);

} // namespace watcher
