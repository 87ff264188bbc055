// The alert demo: a price alert on SPY firing with fixed example prices, its simulated order
// and that order's amounts. Nothing of it reaches the broker or is saved.
#pragma once
#include <cstdint>
#include <optional>
#include "platform/decimal/decimal.h"

namespace alert_demo {

// The demo's steps, in the order they are shown.
namespace step {
inline constexpr std::uint8_t card = 0;      // the alert card with its example prices
inline constexpr std::uint8_t order = 1;     // the card with the order open
inline constexpr std::uint8_t review = 2;    // the order to review
inline constexpr std::uint8_t confirmed = 3; // the simulated order confirmed
} // namespace step

struct AlertDemo {
    decimal::Decimal price;     // the example price that reached the target
    std::int32_t quantity = 10; // hundredths of a share, 1..100
    std::uint8_t step = 0;      // one of the steps below
    bool review_buy = false;    // the side chosen for the review; read at steps 2 and 3 only
    bool side = true;           // the alert's side: true buy

    // A buy alert fired at 690 (the price fell to its target), a sell alert at 720.
    static std::optional<AlertDemo> trigger(bool buy);

    // The camera watches for a thumbs-up while a buy can still be confirmed with it.
    bool camera_on() const;

    decimal::Decimal shares() const;    // quantity / 100
    decimal::Decimal total_usd() const; // shares × price
    decimal::Decimal total_ars() const; // the total at the example rate
};

// The example exchange rate, pesos per dollar.
inline constexpr std::int64_t example_rate = 1500;

} // namespace alert_demo
