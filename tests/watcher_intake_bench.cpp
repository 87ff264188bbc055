// One round's conversion and intake: the JSON texts of a crypto watchlist, a broker watchlist
// of 30 instruments and 20 activity items read into records, turned into events and taken in
// by Pet, as the watcher thread and the tick do between them.
#include <benchmark/benchmark.h>
#include "tests/quiet_desktop.h"

#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>

#include "src/main.h"

namespace {

std::string crypto_text() {
    std::string quotes;
    for (const char* symbol : {"BTC", "ETH", "USDC"}) {
        if (!quotes.empty()) quotes += ",";
        quotes += fmt::format(R"({{"symbol":"{}","currency":"ARS","lastPrice":"1500.25","changePercent24h":"1.5",)"
                              R"("volume24h":"1200","buyPrice":"1501.00","sellPrice":"1499.50",)"
                              R"("legs":[{{"pair":"{}/ARS","updatedAt":"2026-12-18T15:00:00Z"}}]}})",
                              symbol, symbol);
    }
    return fmt::format(R"({{"symbols":["BTC","ETH","USDC"],"quotes":[{}]}})", quotes);
}

std::string broker_text() {
    std::string quotes, catalog;
    for (int i = 0; i < 30; ++i) {
        if (i) quotes += ",", catalog += ",";
        const char* market = i % 3 == 0 ? "BCBA" : i % 3 == 1 ? "NYSE" : "NASDAQ";
        const char* currency = i % 3 == 0 ? "ARS" : "USD";
        quotes += fmt::format(R"({{"symbol":"T{}","currency":"{}","lastPrice":"{}.50","changePercent":"-0.75",)"
                              R"("volume":"125000","buyPrice":"{}.60","sellPrice":"{}.40","returnPercent":"4.2",)"
                              R"("market":"{}","name":"Instrumento {}","assetType":"ACCION",)"
                              R"("updatedAt":"2026-12-18T15:00:00Z","changePercent7d":"2.1"}})",
                              i, currency, 100 + i, 100 + i, 100 + i, market, i);
        catalog += fmt::format(R"("{}:T{}:{}:ACCION")", market, i, currency);
    }
    return fmt::format(R"({{"catalog":[{}],"marketQuotes":[],"unavailable":[],"quotes":[{}],)"
                       R"("portfolioReturnPercent":"3.25"}})",
                       catalog, quotes);
}

std::string activity_text() {
    std::string events;
    for (int i = 0; i < 20; ++i) {
        if (i) events += ",";
        events += fmt::format(R"({{"occurredAt":"2026-12-{:02}T14:00:00Z","id":"op-{}","status":"Ejecutada",)"
                              R"("title":"Compra ejecutada","detail":"{} GGAL a ARS 5.000,00"}})",
                              1 + i % 18, i, i + 1);
    }
    return fmt::format(R"({{"events":[{}]}})", events);
}

void RoundConversionAndIntake(benchmark::State& state) {
    char pattern[] = "/tmp/wez-intake-bench-XXXXXX";
    std::filesystem::path home = ::mkdtemp(pattern);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    int view = 0;
    ui::Window& window = ui::App::for_testing().open_window(ui::WindowOptions{});
    auto pet = Pet::make(window, PetStart{.arguments = {"wez-pet"}, .clocks = {}, .main_loop = false,
                                          .native = quiet_desktop(), .view = &view});
    const std::string crypto = crypto_text(), broker = broker_text(), activity = activity_text();
    watcher::PriceTable crypto_prices, broker_prices;
    watcher::ActivityHistory history;
    std::vector<watcher::Event> events;
    watcher::Sink sink = [&](watcher::Event event) { events.push_back(std::move(event)); };
    for (auto _ : state) {
        events.clear();
        auto watchlist = json::read<watcher::Watchlist>(crypto);
        auto list = json::read<watcher::BrokerWatchlist>(broker);
        auto snapshot = json::read<watcher::Snapshot>(activity);
        if (!watchlist || !list || !snapshot) {
            state.SkipWithError("the round's texts do not read");
            break;
        }
        std::move(*watchlist).publish(sink, crypto_prices);
        events.push_back({std::move(*list).event(broker_prices)});
        history.update(std::move(*snapshot), sink);
        for (auto& event : events) pet->receive(std::move(event));
        benchmark::DoNotOptimize(pet->quotes.data());
    }
    if (pet->quotes.size() != 33) state.SkipWithError("not every quote reached Pet");
    state.counters["quotes"] = double(pet->quotes.size());
    state.counters["recent"] = double(pet->recent.size());
    pet.reset();
    std::filesystem::remove_all(home);
}
BENCHMARK(RoundConversionAndIntake)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
