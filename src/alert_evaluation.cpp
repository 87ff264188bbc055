// Alert evaluation and the texts of a rule. Main thread only: the book is changed in place.
#include "src/book.h"

#include <algorithm>
#include <fmt/format.h>
#include "src/alerts.h"
#include "src/prices.h"
#include "src/watcher.h"

namespace book {
namespace {

// The value of a plain rule from its quote or the portfolio figure.
std::optional<decimal::Decimal> metric_value(const Rule& rule, const watcher::Quote* quote,
                                             const std::optional<decimal::Decimal>& portfolio) {
    // Comes before the quote check because a portfolio rule has no instrument and so no quote.
    if (rule.metric == Metric::Portfolio) return portfolio;
    if (!quote) return std::nullopt;
    switch (rule.metric) {
    case Metric::Price: return quote->price;
    case Metric::Change: return quote->change;
    case Metric::Volume: return quote->volume;
    case Metric::Return: return quote->return_percent;
    case Metric::Portfolio: break;
    }
    return std::nullopt;
}

// Null when the batch lacks the key; otherwise a pointer into the caller's span, valid as long as
// that is.
const watcher::Quote* quote_of(std::string_view key, std::span<const watcher::Quote> quotes) {
    auto found = std::ranges::find_if(quotes, [&](const watcher::Quote& quote) { return quote.key() == key; });
    return found == quotes.end() ? nullptr : &*found;
}

// Stores whether the rule holds for the value; true when it has just become reached.
bool settle(Rule& rule, const decimal::Decimal& value) {
    // A rule fires on crossing, not on each reading, and equality counts as reached. For "above
    // 700", the readings 690, 705, 710, 695, 701 fire at 705 and 701: storing the false result at
    // 695 is what arms the rule again.
    bool reached = rule.above ? value >= rule.target : value <= rule.target;
    bool fired = reached && !rule.reached;
    rule.reached = reached;
    return fired;
}

// Keys with three or more parts carry their own currency, so "NYSE:SPY:USD:ETF" reads USD, and a
// peso one with a dollar target reads "USD (MEP)". Shorter keys have just the rule's flags to go
// by.
std::string currency_unit(const Rule& rule) {
    if (key_parts(rule.key).count >= 3) {
        std::string currency = alerts::native_currency(rule.key);
        return currency == "ARS" && rule.usd ? "USD (MEP)" : currency;
    }
    if (rule.usd) return "USD";
    return rule.public_ars ? "ARS (CoinGecko)" : "ARS";
}

} // namespace

std::optional<decimal::Decimal> Rule::value(const watcher::Quote* quote,
                                            const std::optional<decimal::Decimal>& portfolio,
                                            const prices::Prices& prices, zones::Instant now) const {
    // The currency flags matter for prices alone, and usd wins if both are set. Each reference
    // price that is missing leaves the rule without a value; there is no fallback to the quote,
    // which may be in another currency.
    if (metric == Metric::Price && usd) return prices.usd_price(key, quote, now);
    if (metric == Metric::Price && public_ars) {
        const auto* market = prices.market_quote(key, "ARS", now);
        if (!market) return std::nullopt;
        return market->last_price;
    }
    return metric_value(*this, quote, portfolio);
}

std::string Rule::description() const {
    std::string_view label, unit;
    // Declared outside the switch because unit is a view into it; inside the case, the text would
    // be gone before the format call.
    std::string currency;
    switch (metric) {
    case Metric::Price:
        label = "Precio";
        currency = currency_unit(*this);
        unit = currency;
        break;
    case Metric::Change: label = "Variación", unit = "%"; break;
    case Metric::Volume: label = "Volumen", unit = "unid."; break;
    case Metric::Return: label = "Rendimiento", unit = "%"; break;
    case Metric::Portfolio: label = "Cartera AR", unit = "%"; break;
    }
    return fmt::format("{} {} {} {}", label, above ? "≥" : "≤", local(target), unit);
}

std::string Rule::message() const {
    return fmt::format("{} · {}", key.empty() ? std::string_view("WEZ") : ticker(key), description());
}

// One batch covers one source: with broker true the portfolio and non-crypto rules are settled,
// otherwise the crypto ones. Messages come in the order of the alerts, and each rule's reached
// flag is updated in place.
std::vector<std::string> Book::readings(std::span<const watcher::Quote> batch,
                                        const std::optional<decimal::Decimal>& portfolio, bool broker) {
    std::vector<std::string> messages;
    for (auto& rule : alerts) {
        // These targets are not in the quote's own terms; comparing a target of 10 dollars with a
        // peso price would fire wrongly. reference_readings settles them.
        if (rule.usd || rule.public_ars) continue;
        bool broker_rule = rule.metric == Metric::Portfolio || !key_parts(rule.key).crypto();
        if (broker_rule != broker) continue;
        auto value = metric_value(rule, quote_of(rule.key, batch), portfolio);
        // A missing value leaves reached as it was, so a gap in the data neither fires the rule
        // nor arms it again.
        if (!value) continue;
        if (settle(rule, *value)) messages.push_back(rule.message());
    }
    return messages;
}

// The counterpart of readings for price rules in dollars or at the public peso price. The two skip
// each other's rules, so one crossing is not reported twice.
std::vector<std::string> Book::reference_readings(std::span<const watcher::Quote> quotes,
                                                  const prices::Prices& prices) {
    std::vector<std::string> messages;
    for (auto& rule : alerts) {
        if (!(rule.usd || rule.public_ars) || rule.metric != Metric::Price) continue;
        // No portfolio figure is needed, as only price rules get this far.
        auto value = rule.value(quote_of(rule.key, quotes), std::nullopt, prices);
        if (!value) continue;
        if (settle(rule, *value)) messages.push_back(rule.message());
    }
    return messages;
}

} // namespace book
