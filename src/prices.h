// Crypto market quotes in ARS and USD and the MEP dollar rate, their cache file
// coingecko.json, ARS/USD conversion and the display texts of one instrument. The watcher
// thread owns and updates one Prices; Pet reads its own copy on the main thread.
#pragma once
#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include "platform/decimal/decimal.h"
#include "platform/json/json.h"
#include "platform/zones/zones.h"

namespace watcher {
struct Quote;
}
namespace prices {
// Every instant of the server's records and the cache files is an RFC 3339 string with
// an offset, written in UTC with "Z".
std::expected<zones::Instant, std::string> read_instant(const json::Value&);
json::Value write_instant(const zones::Instant&);
} // namespace prices

// The JSON form of instants, found by the JSON library through the type.
namespace json {
constexpr auto json_schema(Tag<zones::Instant>) {
    return custom<zones::Instant>(prices::read_instant, prices::write_instant);
}
} // namespace json
namespace history {
enum class Range : std::uint8_t;
struct History;
} // namespace history

namespace prices {

// The MEP reference: ARS paid per USD.
struct Mep {
    decimal::Decimal sell_price;
    zones::Instant updated_at;
    friend bool operator==(const Mep&, const Mep&) = default;
};

struct MarketQuote {
    std::string symbol;
    std::string currency; // only "ARS" and "USD" are kept
    decimal::Decimal last_price;
    std::optional<decimal::Decimal> change_24h; // percent
    std::optional<decimal::Decimal> change_7d;
    std::optional<decimal::Decimal> change_30d;
    std::optional<decimal::Decimal> change_1y;
    zones::Instant updated_at;
    std::string time_text; // "%H:%M" in Buenos Aires; set when the quote is held, never stored
    friend bool operator==(const MarketQuote&, const MarketQuote&) = default;
};

// The answer of get_crypto_market_snapshot; rows are read one by one.
struct Snapshot {
    std::vector<json::Value> quotes;
    std::vector<MarketQuote> rows() const; // rows that do not read are skipped
};

struct DisplayQuote {
    std::optional<std::string> price; // none when there is none
    std::string currency;             // "ARS", "USD", the key's currency, or "—"
    std::string source;               // "WEZ · 14:05", "CoinGecko sin datos", "MEP · var. en ARS" ...
    std::optional<std::pair<std::string, std::strong_ordering>> change;
    bool converted = false;          // a USD value computed from an ARS quote at the MEP rate
    std::string shown_price() const; // the price, or "—" without one
    friend bool operator==(const DisplayQuote&, const DisplayQuote&) = default;
};

// Market quotes count only while live: priced above zero, in ARS or USD, at most 30 s
// ahead and 15 min behind the clock. The MEP counts for 96 hours and never ahead of it.
inline constexpr std::chrono::milliseconds max_quote_age{900'000};
inline constexpr std::chrono::milliseconds max_quote_lead{30'000};
inline constexpr std::chrono::milliseconds max_mep_age{345'600'000};
inline constexpr std::size_t cache_limit = 131'072; // bytes of coingecko.json

struct Prices {
    std::optional<Mep> mep;
    std::vector<MarketQuote> quotes; // at most one per (symbol, currency), in order of arrival

    // The live quotes of coingecko.json, without MEP; empty on any failure, silently.
    static Prices load(zones::Instant now = zones::now());
    // The round's results, each absent when its call failed. Has coingecko.json rewritten
    // (history::save_cache) when the quote list changed.
    void update(std::optional<Snapshot> snapshot, std::optional<Mep> reference, zones::Instant now = zones::now());
    // Drops quotes no longer live, then takes the live incoming ones that are at least as
    // recent as the held quote of their pair. Whether the list changed.
    bool merge(std::vector<MarketQuote> incoming, zones::Instant now = zones::now());

    const MarketQuote* market_quote(std::string_view symbol, std::string_view currency,
                                    zones::Instant now = zones::now()) const;
    std::optional<decimal::Decimal> usd_price(std::string_view key, const watcher::Quote* quote,
                                              zones::Instant now = zones::now()) const;
    // "≈ USD 12,50 · MEP" for an ARS amount, "≈ ARS 1.250,00 · MEP" for a USD one.
    std::optional<std::string> equivalent(const decimal::Decimal& amount, std::string_view currency,
                                          zones::Instant now = zones::now()) const;
    DisplayQuote display(std::string_view key, const watcher::Quote* quote, const history::History& history,
                         history::Range range, bool usd, zones::Instant now = zones::now()) const;
    std::vector<std::string> symbols(zones::Instant now = zones::now()) const;
};

// Two decimals from 1 up; below that up to 8 places, so small coins stay readable.
std::string display_price(const decimal::Decimal& value);

constexpr auto json_schema(json::Tag<Mep>) {
    return json::object(json::required("sellPrice", &Mep::sell_price), json::required("updatedAt", &Mep::updated_at))
        .or_array();
}

// time_text is left out: it is made again whenever a quote is held.
constexpr auto json_schema(json::Tag<MarketQuote>) {
    return json::object(json::required("symbol", &MarketQuote::symbol),
                        json::required("currency", &MarketQuote::currency),
                        json::required("lastPrice", &MarketQuote::last_price),
                        json::defaulted("changePercent24h", &MarketQuote::change_24h).read_with(json::loose_decimal),
                        json::defaulted("changePercent7d", &MarketQuote::change_7d).read_with(json::loose_decimal),
                        json::defaulted("changePercent30d", &MarketQuote::change_30d).read_with(json::loose_decimal),
                        json::defaulted("changePercent1y", &MarketQuote::change_1y).read_with(json::loose_decimal),
                        json::required("updatedAt", &MarketQuote::updated_at))
        .or_array();
}

constexpr auto json_schema(json::Tag<Snapshot>) {
    return json::object(json::required("quotes", &Snapshot::quotes)).or_array();
}

} // namespace prices
