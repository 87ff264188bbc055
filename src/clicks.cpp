#include "src/clicks.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace clicks {

std::uint8_t mood(const MoodInputs& in) {
    if (in.paused) return 8;
    if (in.unread > 0) return 11;
    if (in.reaction) return *in.reaction;
    if (in.hovered) return 4;
    if (in.refreshing_with_panel) return 9;
    if (in.account_error || in.status_error_on_watchlist || !in.session_open) return 10;
    return *in.session_open ? 0 : 1;
}

std::uint8_t badge(bool paused, bool unread, bool alert_waiting_elsewhere, bool has_alerts) {
    if (paused) return 0;
    if (unread || alert_waiting_elsewhere) return 2;
    return has_alerts ? 1 : 0;
}

std::int8_t ease(std::int8_t last, std::int8_t next) {
    if (std::abs(int(next) - int(last)) < 4) return next;
    const float eased = float(last) + 0.27f * float(int(next) - int(last));
    return std::int8_t(std::clamp(std::lround(eased), -128L, 127L)); // halves away from zero
}

std::int32_t demo_height(std::uint8_t step) {
    if (step == 0) return 182;
    if (step <= 2) return 286;
    return 158;
}

} // namespace clicks
