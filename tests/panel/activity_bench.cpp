// The open panel on "Movimientos" whose newest movement has a long title (100 kB, 1 MB) beside
// nine ordinary ones, in the harness's 352 x 486 image: opening the page, whose first frame
// shapes a title never seen before, and a redraw of it (the whole tree rebuilt from Pet, laid
// out and painted).
#include <benchmark/benchmark.h>
#include <string>
#include <vector>
#include "tests/bench_pet.h"

namespace {

std::string long_title(std::size_t bytes) {
    std::string title;
    while (title.size() < bytes) title += "Compra de acción en pesos por $ 1.500,50 ";
    title.resize(bytes);
    while ((static_cast<unsigned char>(title.back()) & 0xC0) == 0x80 ||
           static_cast<unsigned char>(title.back()) >= 0xC0)
        title.pop_back();
    return title;
}

struct ActivityPage {
    std::optional<runtime::Sender<watcher::Event>> to_pet;
    BenchPet bench;
    ui::testing::Harness& harness = bench.harness;
    Pet* pet = &bench.pet;

    explicit ActivityPage(benchmark::State& state) : bench(state, "wez-activity-bench", keep_events()) {
        to_pet->send({watcher::Event::Account{watcher::Account::Connected{}}});
    }
    // The movements reach Pet with the panel on the watchlist.
    void report(std::string title) {
        std::vector<watcher::RecentActivity> rows{{std::move(title), "Ejecutado · ARS", "12/12"}};
        for (int i = 0; i < 9; ++i) rows.push_back({"Compra de GGAL", "Pendiente · ARS", "11/12"});
        to_pet->send({watcher::Event::Recent{std::move(rows)}});
        pet->tick(harness.window());
        pet->action(Action::OpenWatchlist{}, harness.window());
        harness.frame();
    }
    void open() {
        pet->action(Action::OpenActivity{}, harness.window());
        harness.frame();
    }
    // The watcher's stand-in hands Pet no commands and keeps the sender of its reports.
    WatcherStart keep_events() {
        return [this](std::filesystem::path, runtime::Sender<watcher::Event> events) {
            to_pet.emplace(std::move(events));
            return runtime::channel<watcher::Command>().first;
        };
    }
};

// Once: a second opening finds the title's shapes kept.
void ActivityOpeningWithALongTitle(benchmark::State& state) {
    ActivityPage page(state);
    page.report(long_title(std::size_t(state.range(0))));
    for (auto _ : state) page.open();
    if (!page.harness.find("activity-items")) state.SkipWithError("the page does not list the movements");
}
BENCHMARK(ActivityOpeningWithALongTitle)->Arg(100'000)->Arg(1 << 20)->Iterations(1)->Unit(benchmark::kMillisecond);

void ActivityRedrawWithALongTitle(benchmark::State& state) {
    ActivityPage page(state);
    page.report(long_title(std::size_t(state.range(0))));
    page.open();
    if (!page.harness.find("activity-items")) state.SkipWithError("the page does not list the movements");
    time_redraws(state, page.harness);
}
BENCHMARK(ActivityRedrawWithALongTitle)
    ->Arg(100'000)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

} // namespace
