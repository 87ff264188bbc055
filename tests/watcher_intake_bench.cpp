// One round's conversion and intake: the JSON texts of a crypto watchlist, a broker watchlist
// of 30 instruments and 20 activity items read into records, turned into events and taken in
// by Pet, as the watcher thread and the tick do between them. And the whole tick that takes a
// round in, with the files it writes on the disk in a temporary HOME.
#include <benchmark/benchmark.h>
#include "tests/quiet_desktop.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fmt/format.h>

#include "platform/files/files.h"
#include "platform/files/writer.h"
#include "src/main.h"
#include "tests/own_home.h"

namespace {

std::string crypto_text(std::string_view updated = "2026-12-18T15:00:00Z", std::string_view price = "1500.25") {
    std::string quotes;
    for (const char* symbol : {"BTC", "ETH", "USDC"}) {
        if (!quotes.empty()) quotes += ",";
        quotes += fmt::format(R"({{"symbol":"{}","currency":"ARS","lastPrice":"{}","changePercent24h":"1.5",)"
                              R"("volume24h":"1200","buyPrice":"1501.00","sellPrice":"1499.50",)"
                              R"("legs":[{{"pair":"{}/ARS","updatedAt":"{}"}}]}})",
                              symbol, price, symbol, updated);
    }
    return fmt::format(R"({{"symbols":["BTC","ETH","USDC"],"quotes":[{}]}})", quotes);
}

std::string broker_text(int base = 100) {
    std::string quotes, catalog;
    for (int i = 0; i < 30; ++i) {
        if (i) quotes += ",", catalog += ",";
        const char* market = i % 3 == 0 ? "BCBA" : i % 3 == 1 ? "NYSE" : "NASDAQ";
        const char* currency = i % 3 == 0 ? "ARS" : "USD";
        quotes += fmt::format(R"({{"symbol":"T{}","currency":"{}","lastPrice":"{}.50","changePercent":"-0.75",)"
                              R"("volume":"125000","buyPrice":"{}.60","sellPrice":"{}.40","returnPercent":"4.2",)"
                              R"("market":"{}","name":"Instrumento {}","assetType":"ACCION",)"
                              R"("updatedAt":"2026-12-18T15:00:00Z","changePercent7d":"2.1"}})",
                              i, currency, base + i, base + i, base + i, market, i);
        catalog += fmt::format(R"("{}:T{}:{}:ACCION")", market, i, currency);
    }
    return fmt::format(R"({{"catalog":[{}],"marketQuotes":[],"unavailable":[],"quotes":[{}],)"
                       R"("portfolioReturnPercent":"3.25"}})",
                       catalog, quotes);
}

std::string activity_text(int first_day = 1) {
    std::string events;
    for (int i = 0; i < 20; ++i) {
        if (i) events += ",";
        events += fmt::format(R"({{"occurredAt":"2026-12-{:02}T14:00:00Z","id":"op-{}","status":"Ejecutada",)"
                              R"("title":"Compra ejecutada","detail":"{} GGAL a ARS 5.000,00"}})",
                              first_day + i % 18, i, i + 1);
    }
    return fmt::format(R"({{"events":[{}]}})", events);
}

// Stands in for Pet's watcher thread, which the benchmarks never start: they send Pet what
// it would, and its commands are kept unread.
struct NoWatcher {
    std::optional<runtime::Sender<watcher::Event>> to_pet;
    std::pair<runtime::Sender<watcher::Command>, runtime::Receiver<watcher::Command>> commands =
        runtime::channel<watcher::Command>();

    auto start() {
        return [this](std::filesystem::path, runtime::Sender<watcher::Event> events) {
            to_pet = std::move(events);
            return commands.first;
        };
    }
};

// A Pet on the quiet desktop, fed by hand instead of by a watcher thread.
std::unique_ptr<Pet> quiet_pet(NoWatcher& no_watcher) {
    static int view = 0; // stands for the native window
    ui::Window& window = ui::App::for_testing().open_window(ui::WindowOptions{});
    return Pet::make(window, PetStart{.arguments = {"wez-pet"},
                                      .clocks = {},
                                      .main_loop = false,
                                      .native = quiet_desktop(),
                                      .view = &view,
                                      .start_watcher = no_watcher.start()});
}

void RoundConversionAndIntake(benchmark::State& state) {
    const std::filesystem::path home = own_home("wez-intake-bench");
    NoWatcher no_watcher;
    auto pet = quiet_pet(no_watcher);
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
    remove_home(home);
}
BENCHMARK(RoundConversionAndIntake)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

constexpr int history_assets = 20;
constexpr int tick_rounds = 40;
constexpr std::int64_t round_spacing = 1'800; // each round's crypto quotes are half an hour later

std::string utc_text(std::int64_t seconds) {
    std::time_t time = seconds;
    std::tm parts{};
    ::gmtime_r(&time, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// A year of samples for each asset, spaced as the history keeps them, ending 26 hours ago.
std::string year_of_history(std::int64_t now) {
    std::string members;
    for (int asset = 0; asset < history_assets; ++asset) {
        std::string name =
            asset < 3 ? std::string(std::array{"BTC", "ETH", "USDC"}[std::size_t(asset)]) : fmt::format("C{}", asset);
        std::string samples;
        for (std::int64_t t = now - history::max_sample_age + 3'600; t <= now - 93'600; t += history::spacing(now - t))
            samples += fmt::format("{}[{},\"{}.25\"]", samples.empty() ? "" : ",", t, 1'400 + t % 200);
        members += fmt::format("{}\"{}\":[{}]", members.empty() ? "" : ",", name, samples);
    }
    return "{" + members + "}";
}

// Two rules, a crypto one and a broker one, that the alternating prices reach and leave in
// turn, so that every round changes an alert flag of each source.
constexpr std::string_view book_text =
    R"({"usd":false,"theme":"system","range":"Source","keys":["BTC","ETH","USDC","BCBA:T0:ARS:ACCION"],)"
    R"("market_defaults_added":true,"selected":"BTC","alerts":[)"
    R"({"key":"BTC","metric":"Price","usd":false,"public_ars":false,"above":true,"target":"1500","reached":false},)"
    R"({"key":"BCBA:T0:ARS:ACCION","metric":"Price","usd":false,"public_ars":false,"above":true,"target":"100",)"
    R"("reached":false}],"dividends":true})";

double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

double thread_seconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Every round brings a crypto batch with a new sample for the history, a broker batch and the
// activity, as the watcher sends them; one tick takes the round in. Its wall and CPU times per
// tick are reported as median and maximum (ms), with the size of the history file it rewrites.
void TickTakingInARound(benchmark::State& state) {
    const std::filesystem::path home = own_home("wez-tick-bench");
    const std::int64_t now = zones::unix_seconds(zones::now());
    auto history_file = *history::cache_path("history.json");
    auto book_file = *book::Book::path();
    if (!history::write_cache(history_file, year_of_history(now)) ||
        !files::write(book_file, book_text, files::private_mode)) {
        state.SkipWithError("the starting files cannot be written");
        return;
    }

    NoWatcher no_watcher;
    auto pet = quiet_pet(no_watcher);
    watcher::PriceTable crypto_prices, broker_prices;
    watcher::ActivityHistory activity;
    std::vector<double> wall, cpu;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const bool high = round % 2 == 0;
        auto watchlist = json::read<watcher::Watchlist>(
            crypto_text(utc_text(now - 90'000 + round * round_spacing), high ? "1600.25" : "1400.25"));
        auto list = json::read<watcher::BrokerWatchlist>(broker_text(high ? 100 : 90));
        auto snapshot = json::read<watcher::Snapshot>(activity_text(1 + round % 10));
        if (!watchlist || !list || !snapshot) {
            state.SkipWithError("the round's texts do not read");
            break;
        }
        watcher::Sink sink = [&](watcher::Event event) { no_watcher.to_pet->send(std::move(event)); };
        std::move(*watchlist).publish(sink, crypto_prices);
        sink({std::move(*list).event(broker_prices)});
        activity.update(std::move(*snapshot), sink);
        ++round;
        state.ResumeTiming();

        const auto started = std::chrono::steady_clock::now();
        const double cpu_started = thread_seconds();
        pet->tick(*pet->window);
        cpu.push_back((thread_seconds() - cpu_started) * 1e3);
        wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    }
    if (pet->quotes.size() != 33) state.SkipWithError("not every quote reached Pet");
    if (pet->history.samples.size() != history_assets) state.SkipWithError("the history did not take the year in");
    if (!wall.empty()) {
        state.counters["wall_median_ms"] = median(wall);
        state.counters["wall_max_ms"] = std::ranges::max(wall);
        state.counters["cpu_median_ms"] = median(cpu);
        state.counters["cpu_max_ms"] = std::ranges::max(cpu);
    }
    files::finish_saves();
    state.counters["history_kB"] = double(std::filesystem::file_size(history_file)) / 1e3;
    pet.reset();
    remove_home(home);
}
BENCHMARK(TickTakingInARound)->Unit(benchmark::kMillisecond)->Iterations(tick_rounds)->Repetitions(3);

} // namespace
