/*
 * Holds recent crypto market quotes and one ARS-per-USD rate, and combines them with a broker
 * quote into the prices, conversions and labels shown for an instrument. Cached rows and each
 * round's rows both enter through merge, so one set of liveness and recency rules governs the
 * list. Readers take the current time and test liveness again, because a quote that was live when
 * merged can expire before it is read. Conversions depend on the rate, which lives in memory and
 * is not written to the cache.
 */
#include "src/prices.h"

#include <algorithm>
#include <cstdio>
#include <fmt/format.h>
#include "src/book.h"
#include "src/history.h"
#include "src/watcher.h"

namespace prices {
namespace {

using std::chrono::milliseconds;

constexpr std::string_view cache_name = "coingecko.json";

// Whole milliseconds between the two instants, each truncated to the millisecond first.
milliseconds age(zones::Instant now, zones::Instant then) {
    // Flooring each side can make a short gap look longer: 4.9999 s and 5.0001 s become 4999 and
    // 5000, so 1 ms for 0.2 ms elapsed. A negative result means `then` lies ahead of `now`.
    return std::chrono::floor<milliseconds>(now).time_since_epoch() -
           std::chrono::floor<milliseconds>(then).time_since_epoch();
}

bool live(const MarketQuote& quote, zones::Instant now) {
    if (quote.last_price <= decimal::Decimal()) return false;
    if (quote.currency != "ARS" && quote.currency != "USD") return false;
    auto quote_age = age(now, quote.updated_at);
    // Both ends are inclusive: 900,000 ms old still counts, 900,001 does not.
    return quote_age >= -max_quote_lead && quote_age <= max_quote_age;
}

// Requiring a price above zero also keeps zero out of the divisions in converted_price and
// equivalent.
bool usable(const Mep& mep, zones::Instant now) {
    if (mep.sell_price <= decimal::Decimal()) return false;
    auto mep_age = age(now, mep.updated_at);
    return mep_age >= milliseconds{0} && mep_age <= max_mep_age;
}

const std::optional<decimal::Decimal>& change_for(const MarketQuote& quote, history::Range range) {
    switch (range) {
    case history::Range::Week: return quote.change_7d;
    case history::Range::Month: return quote.change_30d;
    case history::Range::Year: return quote.change_1y;
    // Source and Day have no figure of their own here and share the 24-hour one. The result refers
    // into `quote`, so it must not outlive it.
    case history::Range::Source:
    case history::Range::Day: break;
    }
    return quote.change_24h;
}

std::optional<std::pair<std::string, std::strong_ordering>> change_text(const MarketQuote& quote,
                                                                        history::Range range) {
    const auto& change = change_for(quote, range);
    if (!change) return std::nullopt;
    return watcher::percentage(*change);
}

// An ARS broker quote's price in dollars at the MEP rate; none without a usable rate.
std::optional<decimal::Decimal> converted_price(const Prices& prices, const watcher::Quote* quote, zones::Instant now) {
    if (!quote || quote->currency != "ARS" || !quote->price) return std::nullopt;
    if (!prices.mep || !usable(*prices.mep, now)) return std::nullopt;
    // At 1250 ARS per USD, a quote of 25000 ARS gives 20. A division that fails counts as no
    // price.
    auto value = quote->price->divide(prices.mep->sell_price);
    if (!value) return std::nullopt;
    return *value;
}

} // namespace

std::expected<zones::Instant, std::string> read_instant(const json::Value& value) {
    if (!value.is_string())
        return std::unexpected(fmt::format("expected a date-time string, got {}", value.type_name()));
    return zones::parse_rfc3339(value.get_ref<const std::string&>());
}

json::Value write_instant(const zones::Instant& instant) { return zones::rfc3339(instant); }

std::vector<MarketQuote> Snapshot::rows() const {
    std::vector<MarketQuote> rows;
    rows.reserve(quotes.size());
    // Each element is read separately, so one malformed row costs only itself and not the whole
    // answer.
    for (const auto& element : quotes)
        if (auto row = json::read<MarketQuote>(element)) rows.push_back(std::move(*row));
    return rows;
}

bool Prices::merge(std::vector<MarketQuote> incoming, zones::Instant now) {
    // Pruning comes first so that a held quote too far ahead of the clock cannot outrank a fresh
    // one below.
    bool changed = std::erase_if(quotes, [&](const MarketQuote& quote) { return !live(quote, now); }) > 0;
    for (auto& quote : incoming) {
        if (!live(quote, now)) continue;
        // Must precede the equality test below, which also compares time_text. Rows arrive without
        // it, so an unchanged quote would otherwise look different and cause the cache to be
        // rewritten.
        quote.time_text = watcher::local_time(quote.updated_at, "%H:%M");
        // The search also sees rows added earlier in this loop, which keeps one quote per pair: of
        // two rows stamped 14:05 and then 14:03, the second is dropped. With equal stamps the
        // later row wins if it differs.
        auto held = std::ranges::find_if(quotes, [&](const MarketQuote& other) {
            return other.symbol == quote.symbol && other.currency == quote.currency;
        });
        if (held == quotes.end()) {
            quotes.push_back(std::move(quote));
            changed = true;
        } else if (held->updated_at <= quote.updated_at && !(*held == quote)) {
            *held = std::move(quote);
            changed = true;
        }
    }
    return changed;
}

Prices Prices::load(zones::Instant now) {
    Prices prices;
    auto path = history::cache_path(cache_name);
    if (!path) return prices;
    auto cached = history::read_cache<std::vector<MarketQuote>>(*path, cache_limit);
    if (!cached) return prices;
    // Merging into the empty list drops rows that expired since they were saved and fills in their
    // time_text.
    prices.merge(std::move(*cached), now);
    return prices;
}

void Prices::update(std::optional<Snapshot> snapshot, std::optional<Mep> reference, zones::Instant now) {
    // An absent reference clears the old rate, so conversions stop until a round brings one. An
    // absent snapshot, by contrast, leaves held quotes in place until they expire.
    mep = std::move(reference);
    // An empty list is still merged, since pruning alone can change the quotes and call for a
    // save. A new rate alone does not.
    if (!merge(snapshot ? snapshot->rows() : std::vector<MarketQuote>{}, now)) return;
    auto path = history::cache_path(cache_name);
    if (!path) return;
    auto text = json::write(quotes);
    // The same limit bounds the read in load, so an oversized text is not saved.
    if (!text || text->size() > cache_limit) return;
    history::save_cache(std::move(*path), std::move(*text), "market prices");
}

// The pointer refers into `quotes`, so the next merge or update can invalidate it.
const MarketQuote* Prices::market_quote(std::string_view symbol, std::string_view currency, zones::Instant now) const {
    for (const auto& quote : quotes)
        if (quote.symbol == symbol && quote.currency == currency && live(quote, now)) return &quote;
    return nullptr;
}

std::optional<decimal::Decimal> Prices::usd_price(std::string_view key, const watcher::Quote* quote,
                                                  zones::Instant now) const {
    // Crypto keys take the market's own USD price and ignore the broker quote; other keys need a
    // broker quote for that key and a usable rate.
    if (book::key_parts(key).crypto()) {
        const auto* market = market_quote(key, "USD", now);
        if (!market) return std::nullopt;
        return market->last_price;
    }
    if (!quote || !quote->has_key(key)) return std::nullopt;
    return converted_price(*this, quote, now);
}

std::optional<std::string> Prices::equivalent(const decimal::Decimal& amount, std::string_view currency,
                                              zones::Instant now) const {
    if (!mep || !usable(*mep, now) || currency.size() != 3) return std::nullopt;
    std::expected<decimal::Decimal, std::string> value = std::unexpected(std::string());
    std::string_view target;
    if (currency == "ARS") {
        // At 1250 ARS per USD, 15625 ARS becomes 12.5 USD, and 2 USD becomes 2500 ARS in the
        // branch below.
        value = amount.divide(mep->sell_price);
        target = "USD";
    } else if (currency == "USD") {
        value = amount.multiply(mep->sell_price);
        target = "ARS";
    } else {
        return std::nullopt;
    }
    if (!value) return std::nullopt;
    // Zero bypasses display_price, which would show it as "< 0,00000001".
    auto text = value->is_zero() ? watcher::pesos(*value) : display_price(*value);
    return fmt::format("≈ {} {} · MEP", target, text);
}

DisplayQuote Prices::display(std::string_view key, const watcher::Quote* quote, const history::History& history,
                             history::Range range, bool usd, zones::Instant now) const {
    // A quote belonging to another key is treated as absent, so its price cannot appear under this
    // one.
    if (quote && !quote->has_key(key)) quote = nullptr;
    const auto parts = book::key_parts(key);

    if (!parts.crypto()) {
        std::string currency(parts.shown_currency());
        if (usd && currency == "ARS") {
            // A converted value implies a non-null quote, which is why it can be dereferenced
            // before the null check below. The change stays that of the ARS price, as the label
            // says.
            if (auto value = converted_price(*this, quote, now))
                return {fmt::format("≈ {}", display_price(*value)), "USD", "MEP · var. en ARS",
                        history.change(*quote, range), true};
            if (!quote) return {std::nullopt, "USD", "WEZ sin precio", std::nullopt};
            return {std::nullopt, "USD", quote->price ? "Sin MEP · var. en ARS" : "WEZ sin precio",
                    history.change(*quote, range)};
        }
        if (!quote) return {std::nullopt, std::move(currency), "WEZ sin datos", std::nullopt};
        return {quote->price_text, std::move(currency), fmt::format("WEZ · {}", quote->time_text),
                history.change(*quote, range)};
    }

    // Without a broker quote, or when dollars are asked for, price and change both come from the
    // market quote in the chosen currency.
    if (usd || !quote) {
        std::string currency = usd ? "USD" : "ARS";
        const auto* market = market_quote(key, currency, now);
        if (!market) return {std::nullopt, std::move(currency), "CoinGecko sin datos", std::nullopt};
        return {display_price(market->last_price), std::move(currency),
                fmt::format("CoinGecko · {}", market->time_text), change_text(*market, range)};
    }

    const bool daily = range == history::Range::Source || range == history::Range::Day;
    // The broker's own change text serves only the daily ranges. For longer ones, or when it is
    // missing, the market's ARS change is put beside the broker's price, and the label names both
    // sources. Without a market figure, the line after this block falls back to the history.
    if (!(daily && quote->change_text)) {
        if (const auto* market = market_quote(key, "ARS", now)) {
            if (auto change = change_text(*market, range))
                return {quote->price_text, "ARS", "Ripio · var. CoinGecko", std::move(change)};
        }
    }
    return {quote->price_text, "ARS", fmt::format("Ripio · {}", quote->time_text), history.change(*quote, range)};
}

std::string DisplayQuote::shown_price() const { return price.value_or(std::string(watcher::placeholder)); }

std::vector<std::string> Prices::symbols(zones::Instant now) const {
    std::vector<std::string> symbols;
    // A symbol that is live in both ARS and USD appears twice.
    for (const auto& quote : quotes)
        if (live(quote, now)) symbols.push_back(quote.symbol);
    return symbols;
}

std::string display_price(const decimal::Decimal& value) {
    if (value >= decimal::Decimal(1)) return watcher::pesos(value);
    // Half-to-even sends exactly 0.000000005 to zero, which then shows as "< 0,00000001". A longer
    // value such as 0.0123456789 keeps eight places, 0,01234568, while one with at most two
    // decimals goes through pesos.
    auto rounded = value.round(8, decimal::Midpoint::ToEven);
    if (rounded.is_zero()) return "< 0,00000001";
    if (rounded.scale() < 3) return watcher::pesos(rounded);
    return decimal::argentine(rounded.normalized(), decimal::plain);
}

} // namespace prices
