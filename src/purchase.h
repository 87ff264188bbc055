// The buy-order state as the core uses it: its stage, the fixed quantity of a real order,
// and the operations every page change and tick call.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include "platform/decimal/decimal.h"

namespace watcher { struct Quote; }

namespace purchase {

// A buy order for the broker.
struct Order {
    std::string symbol;
    std::string market;
    std::string currency;
    decimal::Decimal quantity;
    decimal::Decimal limit_price;
};

// Markets BCBA, NYSE and NASDAQ in ARS or USD.
bool supported(const watcher::Quote&);

struct Stage {
    struct Idle {};
    struct Estimating {};
    struct Review {};
    struct Confirming {};
    struct Failed { std::string message; };
    std::variant<Idle, Estimating, Review, Confirming, Failed> v;
    template <class T> bool is() const { return std::holds_alternative<T>(v); }
};

struct Purchase {
    std::filesystem::path server_path;
    Stage stage{Stage::Idle{}};
    std::optional<decimal::Decimal> quantity;

    // Back to idle, quantity cleared; a confirming order is left alone.
    void discard();
    // Whether a new stage arrived from the worker.
    bool poll();
    // Starts estimating the order.
    void estimate(Order);
};

} // namespace purchase
