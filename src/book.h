// The user's watchlist book with its alert rules and its file watchlist.json, and the
// amount and key helpers that nearly every subsystem shares. The book is main thread
// only; the helpers are pure functions, safe from any thread.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/decimal/decimal.h"
#include "platform/json/json.h"
#include "platform/zones/zones.h"
#include "src/history.h"
#include "src/tray.h"

namespace watcher {
struct Quote;
}
namespace prices {
struct Prices;
}

namespace book {

// What an alert rule compares.
enum class Metric : std::uint8_t {
    Price,     // last price, or its MEP dollar value (usd), or the public peso price (public_ars)
    Change,    // daily change in percent
    Volume,    // traded volume
    Return,    // return of the user's position in percent
    Portfolio, // return of the whole portfolio in percent; the rule has no key
};

struct Rule {
    std::string key; // instrument key; empty for a Portfolio rule
    decimal::Decimal target;
    bool usd = false;        // a Price rule watching the MEP dollar value of a peso instrument
    bool public_ars = false; // a Price rule watching the public peso price of a crypto asset
    bool above = true;       // reached at or above the target, else at or below
    bool reached = false;    // the condition held at the last evaluation
    Metric metric = Metric::Price;

    // alert_evaluation.cpp: the rule's current value and its texts ("SPY · Precio ≥ 700,00 USD").
    // Prices in dollars and public peso prices count only while live at `now`.
    std::optional<decimal::Decimal> value(const watcher::Quote* quote, const std::optional<decimal::Decimal>& portfolio,
                                          const prices::Prices& prices, zones::Instant now = zones::now()) const;
    std::string description() const;
    std::string message() const;

    friend bool operator==(const Rule&, const Rule&) = default;
};

// A default-constructed Book is the book of a first start.
struct Book {
    bool usd = false; // show prices in US dollars
    tray::Theme theme = tray::Theme::System;
    history::Range range = history::Range::Source;
    std::vector<std::string> keys = {"BTC", "ETH", "USDC"}; // the watchlist, in display order
    bool market_defaults_added = false;
    std::string selected = "BTC";
    std::vector<Rule> alerts; // newest first
    bool dividends = true;    // dividend payments in the activity are announced

    // watchlist.json in the configuration folder, or "Missing configuration directory".
    static std::expected<std::filesystem::path, std::string> path();
    // The saved book; the default one when there is none or it cannot be read.
    static Book load();
    // Replaces the file atomically, now, on the calling thread: the app calls it on the writer
    // thread (book_saves), as the flush to disk may take seconds. A file there that cannot be
    // read as a book is first renamed to watchlist.json.unreadable (or .unreadable.1, .2 ...
    // when that name is taken), so that saving never destroys it nor a copy kept earlier.
    [[nodiscard]] std::expected<void, std::string> save() const;
    // Market and ticker ("NYSE:SPY") of the broker instruments the watcher polls, at most
    // 30: the extra key first, then the rules' keys, then the watchlist's.
    std::vector<std::string> symbols(std::optional<std::string_view> extra = std::nullopt) const;
    // Once, into a list of crypto assets only: SPY, GGAL and AAPL from the broker's quotes,
    // interleaved with the list. Whether keys were inserted.
    bool add_market_defaults(std::span<const watcher::Quote> catalog);

    // alert_evaluation.cpp: edge-triggered evaluation. Each gives the messages of the rules that have
    // just become reached, in book order; the caller saves the book when a flag changed.
    // Plain rules against one batch (crypto rules against crypto batches; market and
    // portfolio rules against broker batches):
    std::vector<std::string> readings(std::span<const watcher::Quote> batch,
                                      const std::optional<decimal::Decimal>& portfolio_return, bool broker_batch);
    // Price rules on the MEP dollar value or the public peso price, against every quote:
    std::vector<std::string> reference_readings(std::span<const watcher::Quote> quotes, const prices::Prices& prices);

    friend bool operator==(const Book&, const Book&) = default;
};

inline constexpr std::size_t max_symbols = 30;

// An amount typed or spoken in Argentine notation, or nothing when the text is not one:
// "1.500,50" is 1500.50 (the written scale is kept), "-5%" is -5 (a percentage reads as
// its plain number). A leading "-", "+" or U+2212 is the sign; at most 8 decimals.
std::optional<decimal::Decimal> number(std::string_view text);
// The amount in Argentine notation that `number` reads back: up to two decimals as
// watcher::pesos writes it (1.500,50, −5,00); more as plain digits with a decimal comma
// and a hyphen-minus (-0,125).
std::string local(const decimal::Decimal&);
// An instrument key taken apart, each part a slice of the key. A broker key joins market,
// ticker, currency and type with colons ("NYSE:SPY:USD:ETF"; a key from a favourites list that
// waits for its quote, "BCBA:GGAL::", has the last two empty); a crypto asset's key is its bare
// ticker ("BTC"). A part the key does not have is empty.
struct KeyParts {
    std::string_view market, ticker, currency, type;
    std::size_t count = 1; // how many parts the key has: 1 for a crypto key
    bool crypto() const { return count == 1; }
    std::string_view shown_market() const { return crypto() ? "Cripto" : market; }
    // The currency the key's prices are in: "ARS" for a key of fewer than three parts, since
    // crypto assets are quoted in pesos, else the third part, empty while a favourites key
    // waits for its quote.
    std::string_view quoted_currency() const { return count < 3 ? "ARS" : currency; }
    // The same as the views show it: "—" (U+2014) for the one still waiting.
    std::string_view shown_currency() const { return quoted_currency().empty() ? "—" : quoted_currency(); }
};
KeyParts key_parts(std::string_view key);
// The ticker of an instrument key: "SPY" of "NYSE:SPY:USD:ETF", "BTC" of "BTC".
std::string_view ticker(std::string_view key);
// Moves `moved` to the place `target` has, both by their first occurrence; nothing happens
// when either is missing or they are the same entry. Dragged downwards the key lands just
// after the target, upwards just before it.
void reorder(std::vector<std::string>& keys, std::string_view moved, std::string_view target);

constexpr auto json_schema(json::Tag<Metric>) {
    return json::names<Metric>({{Metric::Price, "Price"},
                                {Metric::Change, "Change"},
                                {Metric::Volume, "Volume"},
                                {Metric::Return, "Return"},
                                {Metric::Portfolio, "Portfolio"}});
}

constexpr auto json_schema(json::Tag<Rule>) {
    return json::object(json::required("key", &Rule::key), json::required("metric", &Rule::metric),
                        json::defaulted("usd", &Rule::usd), json::defaulted("public_ars", &Rule::public_ars),
                        json::required("above", &Rule::above), json::required("target", &Rule::target),
                        json::required("reached", &Rule::reached));
}

constexpr auto json_schema(json::Tag<Book>) {
    return json::object(json::defaulted("usd", &Book::usd), json::defaulted("theme", &Book::theme),
                        json::defaulted("range", &Book::range), json::defaulted("keys", &Book::keys),
                        json::defaulted("market_defaults_added", &Book::market_defaults_added),
                        json::defaulted("selected", &Book::selected), json::defaulted("alerts", &Book::alerts),
                        json::defaulted("dividends", &Book::dividends));
}

} // namespace book

// The appearance preference as the book stores it.
namespace tray {
constexpr auto json_schema(json::Tag<Theme>) {
    return json::names<Theme>({{Theme::System, "system"}, {Theme::Light, "light"}, {Theme::Dark, "dark"}});
}
} // namespace tray
