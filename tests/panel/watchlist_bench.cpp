// A redraw of the open panel on the watchlist with 30 quoted rows: the whole tree rebuilt from
// Pet, laid out and painted into the harness's 352 x 486 image.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include "tests/bench_pet.h"
#include "tests/quotes.h"

namespace {

watcher::Quote broker_quote(int i) {
    const std::string key = i % 2 ? fmt::format("NYSE:T{:02}:USD:ACCION", i) : fmt::format("BCBA:T{:02}:ARS:ACCION", i);
    const std::string price = fmt::format("{}", 1000 + i), buy = fmt::format("{}", 1001 + i),
                      sell = fmt::format("{}", 999 + i);
    auto q = make_quote(key, {.price = price, .buy = buy, .sell = sell});
    q.time_text = "14:05";
    q.price_text = watcher::pesos(*q.price);
    q.change = *decimal::Decimal::parse(fmt::format("{}.25", i - 15));
    q.change_text = watcher::percentage(*q.change);
    q.buy_text = watcher::pesos(*q.buy);
    q.sell_text = watcher::pesos(*q.sell);
    return q;
}

void WatchlistRedraw(benchmark::State& state) {
    BenchPet bench(state, "wez-watchlist-bench");
    Pet& pet = bench.pet;
    pet.book.keys.clear();
    for (int i = 0; i < 30; ++i) {
        pet.quotes.push_back(broker_quote(i));
        pet.book.keys.push_back(pet.quotes.back().key());
    }
    pet.book.selected = pet.book.keys.front();
    pet.refreshing = false;
    pet.action(Action::OpenWatchlist{}, bench.harness.window());
    bench.harness.frame();
    time_redraws(state, bench.harness);
}
BENCHMARK(WatchlistRedraw)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace
