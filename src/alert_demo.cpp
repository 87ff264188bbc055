#include "src/alert_demo.h"

namespace alert_demo {

std::optional<AlertDemo> AlertDemo::trigger(bool buy) {
    return AlertDemo{.price = decimal::Decimal(buy ? 690 : 720),
                     .quantity = 10,
                     .step = step::card,
                     .review_buy = false,
                     .side = buy};
}

bool AlertDemo::camera_on() const {
    return side && (step == step::card || step == step::order || (step == step::review && review_buy));
}

// Quantities of 1..100 hundredths at prices of 690 or 720 stay far inside the decimal range,
// so the arithmetic below cannot fail.
decimal::Decimal AlertDemo::shares() const { return *decimal::Decimal(quantity).divide(decimal::Decimal(100)); }

decimal::Decimal AlertDemo::total_usd() const { return *shares().multiply(price); }

decimal::Decimal AlertDemo::total_ars() const { return *total_usd().multiply(decimal::Decimal(example_rate)); }

} // namespace alert_demo
