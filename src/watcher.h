// The texts of amounts, percentages and clock times; the broker's records and the quotes
// made from them; the account activity; and the events the watcher thread reports to Pet.
// The text functions are pure and safe from any thread. Records and conversions run on
// the watcher thread; the values then move to the main thread and are read-only there.
#pragma once
#include <chrono>
#include <compare>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>
#include "platform/decimal/decimal.h"
#include "platform/json/json.h"
#include "platform/zones/zones.h"
#include "src/prices.h"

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
std::string local_time_for_testing(zones::Instant, std::string_view pattern, std::string_view zone_name);

// Three-way sign of a change or of a price movement.
using Trend = std::strong_ordering;

struct Quote {
    std::string symbol;
    std::string market; // "NYSE", "BCBA", "NASDAQ", or "Cripto" for a crypto record
    std::string currency;
    std::string name;
    std::string asset_type;
    std::optional<zones::Instant> updated;
    std::optional<decimal::Decimal> price;  // > 0
    std::optional<decimal::Decimal> buy;    // > 0, what the user pays; at least `sell`
    std::optional<decimal::Decimal> sell;   // > 0
    std::optional<decimal::Decimal> change; // percent, 1.5 means 1.5 %
    std::optional<decimal::Decimal> change_7d;
    std::optional<decimal::Decimal> change_30d;
    std::optional<decimal::Decimal> change_1y;
    std::optional<decimal::Decimal> volume; // >= 0
    std::optional<decimal::Decimal> return_percent;
    std::optional<std::string> price_text;
    std::optional<std::pair<std::string, Trend>> change_text;
    std::string buy_text; // "—" without a buy price
    std::string sell_text;
    std::string time_text;          // "%H:%M" in Buenos Aires, or "—"
    Trend direction = Trend::equal; // this round's price against the previous round's

    // "BTC" for a crypto asset, else "NYSE:SPY:USD:ETF": market, symbol, currency, type.
    std::string key() const;
    // Whether key() would equal `key`, without building it: the per-row lookups of a redraw.
    bool has_key(std::string_view key) const;
    bool crypto() const { return market == "Cripto"; }
    // Records the buy price (else the last price) under the key and sets `direction`
    // from the value it replaces; without either price nothing changes.
    void record_price(std::unordered_map<std::string, decimal::Decimal>& table);

    friend bool operator==(const Quote&, const Quote&) = default;
};

// The last price per instrument key, kept by the watcher for its whole life.
using PriceTable = std::unordered_map<std::string, decimal::Decimal>;

struct Leg {
    zones::Instant updated_at;
};

struct Instrument {
    struct Crypto {
        std::vector<Leg> legs;
    };
    struct Broker {
        std::string market;
        std::string name;
        std::string asset_type;
        std::optional<zones::Instant> updated_at;
    };
    std::variant<Crypto, Broker> v;
};

struct HistoricalChanges {
    std::optional<decimal::Decimal> change_7d;
    std::optional<decimal::Decimal> change_30d;
    std::optional<decimal::Decimal> change_1y;
};

// One instrument's quote as the server sends it.
struct Reference {
    std::string symbol;
    std::string currency;
    std::optional<decimal::Decimal> last_price;
    std::optional<decimal::Decimal> change_percent;
    std::optional<decimal::Decimal> volume;
    std::optional<decimal::Decimal> buy_price;
    std::optional<decimal::Decimal> sell_price;
    std::optional<decimal::Decimal> return_percent;
    Instrument instrument;
    HistoricalChanges historical;

    // None when the record is invalid: crossed side prices, or a crypto record that is
    // not in ARS, lacks a side price or has no leg.
    std::optional<Quote> into_quote() &&;
};

// The account link as the last round saw it.
struct Account {
    struct Unlinked {
        friend bool operator==(const Unlinked&, const Unlinked&) = default;
    };
    struct Connected {
        friend bool operator==(const Connected&, const Connected&) = default;
    };
    struct Error {
        std::string text; // Spanish, shown to the user
        friend bool operator==(const Error&, const Error&) = default;
    };
    std::variant<Unlinked, Connected, Error> v;
    friend bool operator==(const Account&, const Account&) = default;
};

// One row of the activity page.
struct RecentActivity {
    std::string title;
    std::string detail;
    std::string date; // "%d/%m" in Buenos Aires
    friend bool operator==(const RecentActivity&, const RecentActivity&) = default;
};

// Messages from the watcher thread to Pet.
struct Event {
    struct Refreshing {};
    struct Symbols {
        std::vector<std::string> symbols;
    };
    struct Quotes {
        std::vector<Quote> quotes;
    };
    struct Prices {
        prices::Prices prices;
    };
    struct Broker {
        std::vector<std::string> catalog;
        std::vector<Quote> quotes;
        std::optional<decimal::Decimal> portfolio_return;
        bool partial = false;
    };
    struct BrokerUnavailable {};
    struct Status {
        std::string text;
    };
    struct Account {
        watcher::Account account;
    };
    struct Recent {
        std::vector<RecentActivity> rows;
    };
    struct Activity {
        std::string title;
        std::string detail;
    };
    std::variant<Refreshing, Symbols, Quotes, Prices, Broker, BrokerUnavailable, Status, Account, Recent, Activity> v;
};

// The sending end of the event channel as the conversions see it; sending to a receiver
// that is gone is a no-op.
using Sink = std::function<void(Event)>;

// How a tool call failed.
enum class Failure {
    Transport,    // time limit elapsed, transport closed, JSON-RPC error
    Unauthorized, // the tool's error result mentions "HTTP 401" or "HTTP 403"
    Other,        // another error result, or a result that is not the expected record
};

// The answer of get_crypto_watchlist. Its quotes are read one by one, so that one bad
// element costs only itself.
struct Watchlist {
    std::vector<std::string> symbols;
    std::vector<json::Value> quotes;

    // Sends Event::Symbols, then Event::Quotes with the valid crypto quotes of listed
    // symbols, or Event::Status "Sin cotizaciones recientes" when there is none.
    void publish(const Sink& send, PriceTable& prices) &&;
};

// The answer of get_wez_watchlist.
struct BrokerWatchlist {
    std::vector<std::string> catalog;
    std::vector<Reference> market_quotes;
    std::vector<std::string> unavailable;
    std::vector<Reference> quotes;
    std::optional<decimal::Decimal> portfolio_return_percent;

    // The list quotes with the market quotes merged in by key, prices recorded.
    Event::Broker event(PriceTable& prices) &&;
};

// One item of the account activity.
struct Activity {
    zones::Instant occurred_at;
    std::string id;
    std::string status;
    std::string title;
    std::string detail;
};

// The answer of get_wez_account_activity.
struct Snapshot {
    std::vector<Activity> events;
};

// What the watcher has seen of the account activity, to announce only new items and
// changed statuses. The first read only fills it.
struct ActivityHistory {
    struct Seen {
        std::string status;
        std::chrono::steady_clock::time_point at;
    };
    std::unordered_map<std::string, Seen> seen;
    bool primed = false;

    static constexpr std::chrono::seconds forget_after{691'200}; // 8 days

    // Sends Event::Recent with every row, then one Event::Activity per new or changed
    // item, from the end of the list to its start.
    void update(Snapshot snapshot, const Sink& send,
                std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
};

constexpr std::string_view placeholder = "—";
constexpr std::string_view no_recent_quotes = "Sin cotizaciones recientes";

} // namespace watcher

namespace watcher {

constexpr auto json_schema(json::Tag<Leg>) { return json::object(json::required("updatedAt", &Leg::updated_at)); }

constexpr auto json_schema(json::Tag<Instrument::Crypto>) {
    return json::object(json::required("legs", &Instrument::Crypto::legs));
}

constexpr auto json_schema(json::Tag<Instrument::Broker>) {
    return json::object(json::required("market", &Instrument::Broker::market),
                        json::required("name", &Instrument::Broker::name),
                        json::required("assetType", &Instrument::Broker::asset_type),
                        json::defaulted("updatedAt", &Instrument::Broker::updated_at));
}

constexpr auto json_schema(json::Tag<Instrument>) { return json::object(json::flatten(&Instrument::v)); }

constexpr auto json_schema(json::Tag<HistoricalChanges>) {
    return json::object(
        json::defaulted("changePercent7d", &HistoricalChanges::change_7d).read_with(json::loose_decimal),
        json::defaulted("changePercent30d", &HistoricalChanges::change_30d).read_with(json::loose_decimal),
        json::defaulted("changePercent1y", &HistoricalChanges::change_1y).read_with(json::loose_decimal));
}

constexpr auto json_schema(json::Tag<Reference>) {
    return json::object(json::required("symbol", &Reference::symbol), json::required("currency", &Reference::currency),
                        json::defaulted("lastPrice", &Reference::last_price).read_with(json::decimal_text),
                        json::defaulted("changePercent", &Reference::change_percent)
                            .alias("changePercent24h")
                            .read_with(json::decimal_text),
                        json::defaulted("volume", &Reference::volume).alias("volume24h").read_with(json::decimal_text),
                        json::defaulted("buyPrice", &Reference::buy_price).read_with(json::decimal_text),
                        json::defaulted("sellPrice", &Reference::sell_price).read_with(json::decimal_text),
                        json::defaulted("returnPercent", &Reference::return_percent).read_with(json::decimal_text),
                        json::flatten(&Reference::instrument), json::flatten(&Reference::historical));
}

constexpr auto json_schema(json::Tag<Watchlist>) {
    return json::object(json::required("symbols", &Watchlist::symbols), json::required("quotes", &Watchlist::quotes));
}

constexpr auto json_schema(json::Tag<BrokerWatchlist>) {
    return json::object(json::defaulted("catalog", &BrokerWatchlist::catalog),
                        json::defaulted("marketQuotes", &BrokerWatchlist::market_quotes),
                        json::defaulted("unavailable", &BrokerWatchlist::unavailable),
                        json::required("quotes", &BrokerWatchlist::quotes),
                        json::required("portfolioReturnPercent", &BrokerWatchlist::portfolio_return_percent)
                            .read_with(json::decimal_text));
}

constexpr auto json_schema(json::Tag<Activity>) {
    return json::object(json::required("occurredAt", &Activity::occurred_at), json::required("id", &Activity::id),
                        json::required("status", &Activity::status), json::required("title", &Activity::title),
                        json::required("detail", &Activity::detail))
        .or_array();
}

constexpr auto json_schema(json::Tag<Snapshot>) { return json::object(json::required("events", &Snapshot::events)); }

} // namespace watcher
