/*
 * Reads an instrument key's currency, moves a price by a percentage and narrows a list of keys to
 * those a ticker may mean. Both the currency and the crypto test rest on book::key_parts, so the
 * key's text alone decides them. Nothing is kept between calls.
 */
#include "src/alerts.h"

#include <algorithm>
#include "src/book.h"
#include "src/strings.h"

namespace alerts {
namespace {

bool is_crypto(std::string_view key) { return book::key_parts(key).crypto(); }

} // namespace

std::string native_currency(std::string_view key) {
    const auto parts = book::key_parts(key);
    return std::string(parts.quoted_currency());
}

std::optional<decimal::Decimal> offset_price(const decimal::Decimal& price, int step) {
    // The factor first, so that 700 moved by -5 reads 665.00 like the other amounts.
    auto factor = decimal::Decimal(100 + step).divide(decimal::Decimal(100));
    if (!factor) return std::nullopt;
    auto moved = price.multiply(*factor);
    if (!moved) return std::nullopt;
    std::uint32_t places = price < decimal::Decimal(1) ? 8 : 2;
    decimal::Decimal rounded = moved->round(places, decimal::Midpoint::ToEven);
    // A step of -100 gives zero, and 0.00000001 moved by 5 rounds back to itself; neither is a
    // usable new target.
    if (rounded <= decimal::Decimal() || rounded == price) return std::nullopt;
    return rounded;
}

std::vector<std::string> alert_instruments(std::vector<std::string> candidates, std::string_view ticker,
                                           std::optional<std::string_view> currency) {
    std::erase_if(candidates, [&](const std::string& key) {
        return !strings::equal_ignoring_ascii_case(book::ticker(key), ticker);
    });
    // Crypto wins before the currency is looked at, so a request in dollars still returns the
    // crypto keys.
    if (std::ranges::any_of(candidates, is_crypto)) {
        std::erase_if(candidates, [](const std::string& key) { return !is_crypto(key); });
        return candidates;
    }
    if (!currency) return candidates;
    std::string wanted(*currency);
    // Tested after the ticker filter, so dollar keys of other tickers do not prevent the fallback.
    if (wanted == "USD" &&
        std::ranges::none_of(candidates, [](const std::string& key) { return native_currency(key) == "USD"; }))
        wanted = "ARS";
    std::erase_if(candidates, [&](const std::string& key) { return native_currency(key) != wanted; });
    return candidates;
}

} // namespace alerts
