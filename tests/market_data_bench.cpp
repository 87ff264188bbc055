// The market-data work that runs on the UI thread while views are built: the display
// texts of a full watchlist, the instrument search, and one change lookup.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <string>
#include <vector>
#include "src/catalog.h"
#include "src/history.h"
#include "src/prices.h"
#include "src/watcher.h"

namespace {

using decimal::Decimal;

// A fixed clock makes each run do the same work whatever the date: the quotes below are stamped
// 17:04 and 17:00, one and five minutes before it.
const zones::Instant now = zones::parse_rfc3339("2026-03-02T17:05:00Z").value();
const std::int64_t now_seconds = zones::unix_seconds(now);

const char* const coins[] = {"BTC", "ETH", "USDC", "SOL", "USDT", "DOT", "LINK", "LTC", "XRP", "UNI"};

// The index shifts the prices so that quotes differ: index 3 gives a last price of 1003.25, a buy
// price of 1004.50 and a sell price of 1002. Doubled braces in the raw string are how fmt writes a
// literal brace.
watcher::Quote crypto_quote(std::string_view symbol, int index) {
    auto reference = json::read<watcher::Reference>(fmt::format(
        R"({{"symbol":"{}","currency":"ARS","lastPrice":"{}.25","buyPrice":"{}.50","sellPrice":"{}","changePercent":"1.5","legs":[{{"updatedAt":"2026-03-02T17:04:00Z"}}]}})",
        symbol, 1000 + index, 1001 + index, 999 + index));
    return std::move(reference.value()).into_quote().value();
}

// Of indexes 0 to 19, the seven that leave 1 when divided by 3 are on BCBA in ARS and the other
// thirteen are in USD. Index 4, for example, becomes T04 on BCBA at 104.10.
watcher::Quote broker_quote(int index) {
    const char* markets[] = {"NYSE", "BCBA", "NASDAQ"};
    const char* market = markets[index % 3];
    auto reference = json::read<watcher::Reference>(fmt::format(
        R"({{"symbol":"T{:02}","currency":"{}","market":"{}","name":"Company {}","assetType":"ACC","lastPrice":"{}.10","changePercent":"-0.5","changePercent7d":2,"updatedAt":"2026-03-02T17:00:00Z"}})",
        index, market == std::string_view("BCBA") ? "ARS" : "USD", market, index, 100 + index));
    return std::move(reference.value()).into_quote().value();
}

// The two vectors run in parallel: keys[i] is the key of quotes[i], and display_watchlist passes
// both by the same index.
struct Watchlist {
    prices::Prices prices;
    history::History history;
    std::vector<watcher::Quote> quotes; // 30, one per key
    std::vector<std::string> keys;
};

Watchlist watchlist() {
    Watchlist list;
    list.prices.mep = prices::Mep{Decimal(1200), now};
    std::vector<prices::MarketQuote> market;
    for (const char* coin : coins)
        for (const char* currency : {"ARS", "USD"})
            market.push_back(
                {coin, currency, Decimal(500), Decimal(1), Decimal(2), std::nullopt, std::nullopt, now, ""});
    list.prices.merge(market, now);
    // The bound has to stay within the length of coins, which is indexed directly.
    for (int i = 0; i < 10; ++i) list.quotes.push_back(crypto_quote(coins[i], i));
    for (int i = 0; i < 20; ++i) list.quotes.push_back(broker_quote(i));
    for (const auto& quote : list.quotes) list.keys.push_back(quote.key());
    // A year of samples per coin, as thinned by age: about a thousand each.
    for (const char* coin : coins) {
        // Samples go in oldest first, from 31,000,000 seconds (about 359 days) ago. Each step is
        // the spacing for the age of the sample just added, so it has to be positive or the loop
        // would not end.
        auto& samples = list.history.samples[coin];
        for (std::int64_t t = now_seconds - 31'000'000; t <= now_seconds; t += history::spacing(now_seconds - t))
            samples.push_back({t, Decimal(800)});
    }
    return list;
}

void display_watchlist(benchmark::State& state, history::Range range, bool usd) {
    auto list = watchlist();
    for (auto _ : state) {
        for (std::size_t i = 0; i < list.keys.size(); ++i)
            benchmark::DoNotOptimize(list.prices.display(list.keys[i], &list.quotes[i], list.history, range, usd, now));
    }
    // One iteration goes through all 30 rows, so the reported rate is per row, not per list.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(list.keys.size()));
}
BENCHMARK_CAPTURE(display_watchlist, day_pesos, history::Range::Day, false);
BENCHMARK_CAPTURE(display_watchlist, week_pesos, history::Range::Week, false);
BENCHMARK_CAPTURE(display_watchlist, year_dollars, history::Range::Year, true);

void history_change(benchmark::State& state, history::Range range) {
    auto list = watchlist();
    auto quote = list.quotes[0];
    // This is a copy, so clearing its text leaves the list as built.
    quote.change_text.reset();
    for (auto _ : state) benchmark::DoNotOptimize(list.history.change(quote, range));
}
BENCHMARK_CAPTURE(history_change, day, history::Range::Day);
BENCHMARK_CAPTURE(history_change, year, history::Range::Year);

void catalog_search(benchmark::State& state, std::string_view input) {
    auto list = watchlist();
    std::vector<std::string> broker_catalog;
    for (int i = 0; i < 600; ++i)
        broker_catalog.push_back(fmt::format("{}:S{:03}:{}:CEDEAR", i % 2 ? "BCBA" : "NYSE", i, i % 2 ? "ARS" : "USD"));
    for (const auto& entry : catalog::entries()) broker_catalog.push_back(fmt::format("NYSE:{}:USD:ACC", entry.ticker));
    std::vector<std::string> crypto(std::begin(coins), std::end(coins));
    auto market_symbols = list.prices.symbols(now);
    // The sources are put together once, outside the timed loop, so building the 600 made-up
    // entries is not measured. The same keys serve as the book and as the draft.
    catalog::Sources sources{.crypto_symbols = crypto,
                             .catalog = broker_catalog,
                             .quotes = list.quotes,
                             .market_symbols = market_symbols,
                             .book_keys = list.keys,
                             .draft = list.keys};
    std::size_t found = 0;
    for (auto _ : state) {
        auto candidates = catalog::candidates(sources, input, catalog::Book::Included);
        found = candidates.size();
        benchmark::DoNotOptimize(candidates);
    }
    // Reports the size of the last result, so a change in time can be told from a change in how
    // much was found.
    state.counters["candidates"] = static_cast<double>(found);
}
BENCHMARK_CAPTURE(catalog_search, empty, "");
BENCHMARK_CAPTURE(catalog_search, ticker_prefix, "s0");
BENCHMARK_CAPTURE(catalog_search, spoken_name, "Galicia");

} // namespace
