// Real buy orders: the records that go to and come from the broker's purchase tools, the checks
// that guard them, and the one order under way with its worker thread.
//
// Purchase lives on the main thread. Each estimate starts one detached worker that opens its own
// MCP session with the purchases key, asks for a preview, waits for the approval, confirms once,
// and reports every step as a Stage over a channel the main loop polls. The approval travels the
// other way on a one-shot channel; dropping either end is the only cancellation.
#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include "platform/decimal/decimal.h"
#include "platform/json/json.h"
#include "platform/runtime/channel.h"
#include "platform/zones/zones.h"

namespace watcher {
struct Quote;
}

namespace purchase {

// One buy order, as sent in the arguments of prepare_wez_purchase.
struct Order {
    std::string symbol;
    std::string market;
    std::string currency;
    decimal::Decimal quantity;    // whole units, stored normalised
    decimal::Decimal limit_price; // per unit, in `currency`, stored normalised

    // A known market and currency, a symbol, a whole quantity above zero, a limit above zero
    // with at most 8 written decimals, and a product that fits the decimal type.
    bool valid() const;
};

// The broker's echo of an order with its costs and a one-time confirmation token.
struct Preview {
    Order order;
    std::string token;
    std::string due_date; // YYYY-MM-DD
    std::string settlement_term;
    decimal::Decimal amount;
    decimal::Decimal commission;
    decimal::Decimal vat;
    decimal::Decimal market_fee;

    // Whether the preview may be shown for approval of `asked`: the same order (decimals by
    // value), a valid order, due today in Buenos Aires at `now`, settling "T1", a token, an
    // amount above zero and no negative cost.
    bool matches(const Order& asked, zones::Instant now = zones::now()) const;
};

// The answer of confirm_wez_purchase.
struct Receipt {
    std::string order_id;
};

constexpr auto json_schema(json::Tag<Order>) {
    return json::object(json::required("symbol", &Order::symbol), json::required("market", &Order::market),
                        json::required("currency", &Order::currency), json::required("quantity", &Order::quantity),
                        json::required("limitPrice", &Order::limit_price));
}

constexpr auto json_schema(json::Tag<Preview>) {
    return json::object(json::flatten(&Preview::order), json::required("token", &Preview::token),
                        json::required("dueDate", &Preview::due_date),
                        json::required("settlementTerm", &Preview::settlement_term),
                        json::required("amount", &Preview::amount), json::required("commission", &Preview::commission),
                        json::required("vat", &Preview::vat), json::required("marketFee", &Preview::market_fee));
}

constexpr auto json_schema(json::Tag<Receipt>) { return json::object(json::required("orderId", &Receipt::order_id)); }

// Markets BCBA, NYSE and NASDAQ in ARS or USD: the only quotes a real buy is offered for.
bool supported(const watcher::Quote&);

inline constexpr std::string_view estimate_failure =
    "WEZ no pudo estimar esta compra. Verificá el mercado, la cantidad y el límite.";
inline constexpr std::string_view review_expired = "La revisión venció. Volvé a pedir una estimación.";

using Clock = std::chrono::steady_clock;

struct Stage {
    struct Idle {};
    struct Estimating {};
    struct Review {
        Preview preview;
        Clock::time_point at; // when the worker accepted the preview
    };
    struct Confirming {};
    struct Placed {
        std::string order_id;
    };
    struct Failed {
        std::string message;
    };
    struct Unknown {}; // the confirmation's outcome is not known: the order may exist
    std::variant<Idle, Estimating, Review, Confirming, Placed, Failed, Unknown> v;

    template <class T> bool is() const { return std::holds_alternative<T>(v); }
    template <class T> const T* get() const { return std::get_if<T>(&v); }
};

// The clock and limits of a purchase. The clock is read on the worker (to stamp a review) and
// on the main thread (to check the approval), so it must be safe to call from both.
struct Timing {
    std::function<Clock::time_point()> clock = [] { return Clock::now(); };
    Clock::duration review_limit = std::chrono::seconds{55};
    Clock::duration call_limit = std::chrono::seconds{58};
};

struct Approval {};

struct Purchase {
    std::optional<runtime::OneshotSender<Approval>> approval; // from an estimate until Review is left
    std::optional<runtime::Receiver<Stage>> receiver;         // from an estimate until a final stage
    Stage stage{Stage::Idle{}};
    std::filesystem::path server_path;
    std::optional<decimal::Decimal> quantity; // kept while the form asks for the limit price
    Timing timing;

    // Starts a worker for a valid order; the stage becomes Estimating and any older worker is
    // abandoned. The kept quantity is left alone.
    void estimate(Order);
    // Takes at most one report of the worker; whether the stage changed.
    bool poll();
    // In Review: approves when the preview still matches `order` (built anew from the panel) and
    // the review is younger than the limit; else the purchase fails as expired, keeping the
    // quantity so that the form can go back to its limit step.
    void approve(const Order&);
    // Back to Idle with the quantity cleared, abandoning the worker; a confirming order is left
    // alone.
    void discard();
};

} // namespace purchase
