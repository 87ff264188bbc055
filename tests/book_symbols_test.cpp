/*
 * Checks two things a Book derives from its keys: the market symbols to ask a broker about, and
 * the default instruments it adds to a list once. Symbols are built from the extra key, then the
 * alert rules, then the watchlist, without repeats and up to a limit of thirty. Defaults are
 * chosen from a catalog of quotes, and the return value, the flag and the keys must agree on
 * whether anything was added.
 */
#include "src/book.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include "src/watcher.h"
#include "tests/quotes.h"

namespace {

using book::Book;
using book::Rule;

// Four of the twelve keys give symbols. The two SPY keys with currencies and the bare NYSE:SPY
// collapse into one; BTC has no market, ROFEX and lower-case nyse are not accepted, and a ticker
// may not be empty, start with a hyphen or hold a space. Dots, underscores and inner hyphens are
// fine.
TEST(BookSymbols, OnlyBrokerMarketsWithPlainTickers) {
    Book book;
    book.keys = {"BTC",
                 "NYSE:SPY:USD:ETF",
                 "NYSE:SPY:ARS:ETF",
                 "BCBA:GGAL::",
                 "NYSE:SPY",
                 "ROFEX:DLR:ARS:FUT",
                 "NASDAQ:-X:USD:ACC",
                 "NASDAQ:BRK.B:USD:ACC",
                 "nyse:KO:USD:ACC",
                 "NASDAQ::USD:ACC",
                 "BCBA:YPF D:ARS:ACC",
                 "NASDAQ:A_B-C:USD:ACC"};
    EXPECT_EQ(book.symbols(), (std::vector<std::string>{"NYSE:SPY", "BCBA:GGAL", "NASDAQ:BRK.B", "NASDAQ:A_B-C"}));

    // A ticker may have 40 characters. At 41 the key is left out, not cut short.
    book.keys = {std::string("NYSE:") + std::string(40, 'A') + ":USD:ACC",
                 std::string("NYSE:") + std::string(41, 'B') + ":USD:ACC"};
    EXPECT_EQ(book.symbols(), std::vector<std::string>{"NYSE:" + std::string(40, 'A')});
}

TEST(BookSymbols, ExtraKeyAndRulesComeFirstAndTheListStopsAtThirty) {
    Book book;
    book.keys.clear();
    for (int i = 0; i < 35; ++i) book.keys.push_back(fmt::format("NYSE:K{:02}:USD:ACC", i));
    // The portfolio rule has an empty key and adds no symbol.
    book.alerts = {Rule{.key = "BCBA:RULE:ARS:ACC", .target = decimal::Decimal(1)},
                   Rule{.key = "", .target = decimal::Decimal(1), .metric = book::Metric::Portfolio}};
    auto symbols = book.symbols();
    ASSERT_EQ(symbols.size(), 30u);
    EXPECT_EQ(symbols.front(), "BCBA:RULE");
    // The rule takes one of the thirty places, leaving 29 for the keys K00 to K28.
    EXPECT_EQ(symbols.back(), "NYSE:K28");

    auto with_extra = book.symbols("NASDAQ:EXTRA:USD:ACC");
    ASSERT_EQ(with_extra.size(), 30u);
    EXPECT_EQ(with_extra[0], "NASDAQ:EXTRA");
    EXPECT_EQ(with_extra[1], "BCBA:RULE");
    EXPECT_EQ(book.symbols("NYSE:K00:ARS:ACC")[0], "NYSE:K00"); // a repeated symbol is listed once
    // K00 moves to the front and is dropped from its old place, so the list is K00, RULE and K01
    // to K28, still thirty.
    EXPECT_EQ(book.symbols("NYSE:K00:ARS:ACC").size(), 30u);
}

// The catalog's instruments, priced at 10 unless said otherwise.
const watcher::Quote spy = make_quote("NYSE:SPY:USD:ETF", {.price = "10"});
// Without a price a quote must be passed over, even when it comes first in the catalog.
const watcher::Quote unpriced_spy = make_quote("NYSE:SPY:USD:ETF");
const watcher::Quote local_spy = make_quote("BCBA:SPY:ARS:ETF", {.price = "10"});
const watcher::Quote unpriced_local_spy = make_quote("BCBA:SPY:ARS:ETF");
const watcher::Quote ggal = make_quote("BCBA:GGAL:ARS:ACC", {.price = "10"});
const watcher::Quote aapl = make_quote("NASDAQ:AAPL:USD:ACC", {.price = "10"});

// The defaults land at positions 0, 2 and 4, between the user's own keys, whatever the catalog's
// order. The unpriced SPY at its head is skipped for the priced one.
TEST(BookMarketDefaults, InterleavesSpyGgalAndAaplOnce) {
    const std::vector<watcher::Quote> catalog = {unpriced_spy, aapl, spy, ggal, local_spy};
    Book book;
    EXPECT_TRUE(book.add_market_defaults(catalog));
    EXPECT_EQ(book.keys, (std::vector<std::string>{"NYSE:SPY:USD:ETF", "BTC", "BCBA:GGAL:ARS:ACC", "ETH",
                                                   "NASDAQ:AAPL:USD:ACC", "USDC"}));
    EXPECT_TRUE(book.market_defaults_added);
    // The flag set by the first call stops the second, so defaults are not inserted twice.
    EXPECT_FALSE(book.add_market_defaults(catalog));
    EXPECT_EQ(book.keys.size(), 6u);
}

// A priced SPY, from New York or else the local one, is required before anything is added. Without
// GGAL, AAPL moves up to the second place, and a list that already holds a broker key is left as
// it is.
TEST(BookMarketDefaults, CasesOfTheCatalogAndTheList) {
    struct Case {
        std::string_view name;
        std::vector<std::string> keys;
        std::vector<watcher::Quote> catalog;
        std::optional<std::vector<std::string>> result; // nullopt: nothing inserted
    };
    const Case cases[] = {
        {"local SPY stands in at the front",
         {"BTC", "ETH", "USDC"},
         {local_spy, aapl},
         std::vector<std::string>{"BCBA:SPY:ARS:ETF", "BTC", "NASDAQ:AAPL:USD:ACC", "ETH", "USDC"}},
        {"no SPY at all", {"BTC", "ETH"}, {ggal, aapl}, std::nullopt},
        {"unpriced SPY does not count", {"BTC"}, {unpriced_spy, unpriced_local_spy}, std::nullopt},
        {"a broker key in the list", {"BTC", "BCBA:GGAL::"}, {spy}, std::nullopt},
        {"a short list takes the rest at its end",
         {"BTC"},
         {spy, ggal, aapl},
         std::vector<std::string>{"NYSE:SPY:USD:ETF", "BTC", "BCBA:GGAL:ARS:ACC", "NASDAQ:AAPL:USD:ACC"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Book book;
        book.keys = c.keys;
        // A refusal must leave the flag unset and the keys untouched, not just return false.
        EXPECT_EQ(book.add_market_defaults(c.catalog), c.result.has_value());
        EXPECT_EQ(book.market_defaults_added, c.result.has_value());
        EXPECT_EQ(book.keys, c.result.value_or(c.keys));
    }
}

} // namespace
