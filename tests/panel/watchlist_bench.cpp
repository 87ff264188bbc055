// A redraw of the open panel on the watchlist with 30 quoted rows: the whole tree rebuilt from
// Pet, laid out and painted into the harness's 352 x 486 image.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include "platform/ui/testing.h"
#include "src/main.h"
#include "tests/own_home.h"
#include "tests/quiet_desktop.h"
#include "tests/quotes.h"

namespace {

int quiet_view = 0; // stands for the native window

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
    own_home("wez-watchlist-bench");
    ui::testing::Harness harness;
    if (!ui::register_barlow(harness.app())) state.SkipWithError("no Barlow");
    auto no_watcher = [](std::filesystem::path, runtime::Sender<watcher::Event>) {
        return runtime::channel<watcher::Command>().first;
    };
    auto made = Pet::make(harness.window(), PetStart{.arguments = {"wez-pet"}, .clocks = {}, .main_loop = false,
                                                     .native = quiet_desktop(), .view = &quiet_view,
                                                     .start_watcher = no_watcher});
    Pet& pet = harness.root(std::move(made));
    pet.book.keys.clear();
    for (int i = 0; i < 30; ++i) {
        pet.quotes.push_back(broker_quote(i));
        pet.book.keys.push_back(pet.quotes.back().key());
    }
    pet.book.selected = pet.book.keys.front();
    pet.refreshing = false;
    pet.action(Action::OpenWatchlist{}, harness.window());
    harness.frame();
    auto painted = harness.paint_count();
    for (auto _ : state) {
        harness.window().notify();
        harness.frame();
    }
    if (harness.paint_count() - painted < std::uint64_t(state.iterations())) state.SkipWithError("a redraw did not paint");
}
BENCHMARK(WatchlistRedraw)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace
