#include "src/watcher.h"

namespace watcher {

std::string local_time(zones::Instant instant, std::string_view pattern) {
    return local_time_for_testing(instant, pattern, zones::buenos_aires_name);
}

std::string local_time_for_testing(zones::Instant instant, std::string_view pattern,
                                   std::string_view zone_name) {
    using namespace std::chrono_literals;
    auto zone = zones::Zone::locate(zone_name).value_or(zones::Zone::fixed(-3h));
    return zone.format(instant, pattern);
}

} // namespace watcher
