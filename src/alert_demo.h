// The alert demo's state as the dispatcher drives it.
#pragma once
#include <cstdint>
#include <optional>

namespace alert_demo {

struct AlertDemo {
    bool side;                // true buy
    std::uint8_t step = 0;    // 0 card, 1 card opened, 2 review, 3 confirmed
    bool review_buy = false;  // the side chosen for the review
    std::int32_t quantity = 1; // 1..100

    static std::optional<AlertDemo> trigger(bool buy);
};

} // namespace alert_demo
