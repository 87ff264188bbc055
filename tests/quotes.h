// Quotes as the watcher makes them, built by tests from an instrument key and the fields a
// case needs: "BTC" is a crypto asset, "NYSE:SPY:USD:ETF" a listed instrument with its market,
// ticker, currency and type.
#pragma once
#include <optional>
#include <string_view>
#include "src/book.h"
#include "src/watcher.h"

struct QuoteFields {
    std::string_view price = {}, buy = {}, sell = {}; // decimal texts; an empty one leaves that price out
    std::string_view name = {};
    std::string_view crypto_currency = "ARS"; // a crypto key names no currency
};

inline watcher::Quote make_quote(std::string_view key, QuoteFields fields = {}) {
    const auto parts = book::key_parts(key);
    watcher::Quote quote;
    quote.symbol = parts.ticker;
    if (parts.crypto()) {
        quote.market = "Cripto";
        quote.currency = fields.crypto_currency;
        quote.asset_type = "Cripto";
    } else {
        quote.market = parts.market;
        quote.currency = parts.currency;
        quote.asset_type = parts.type;
    }
    auto read = [](std::string_view text) {
        return text.empty() ? std::nullopt : std::optional(*decimal::Decimal::parse(text));
    };
    quote.name = fields.name;
    quote.price = read(fields.price);
    quote.buy = read(fields.buy);
    quote.sell = read(fields.sell);
    return quote;
}
