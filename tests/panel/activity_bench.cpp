// The open panel on "Movimientos" whose newest movement has a long title (100 kB, 1 MB) beside
// nine ordinary ones, in the harness's 352 x 486 image: opening the page, whose first frame
// shapes a title never seen before, and a redraw of it (the whole tree rebuilt from Pet, laid
// out and painted).
#include <benchmark/benchmark.h>
#include <string>
#include <vector>
#include "platform/ui/testing.h"
#include "src/main.h"
#include "tests/own_home.h"
#include "tests/quiet_desktop.h"

namespace {

int quiet_view = 0; // stands for the native window

std::string long_title(std::size_t bytes) {
    std::string title;
    while (title.size() < bytes) title += "Compra de acción en pesos por $ 1.500,50 ";
    title.resize(bytes);
    while ((static_cast<unsigned char>(title.back()) & 0xC0) == 0x80 || static_cast<unsigned char>(title.back()) >= 0xC0)
        title.pop_back();
    return title;
}

struct ActivityPage {
    ui::testing::Harness harness;
    std::optional<runtime::Sender<watcher::Event>> to_pet;
    Pet* pet = nullptr;

    explicit ActivityPage(benchmark::State& state) {
        own_home("wez-activity-bench");
        if (!ui::register_barlow(harness.app())) state.SkipWithError("no Barlow");
        auto keep_events = [this](std::filesystem::path, runtime::Sender<watcher::Event> events) {
            to_pet.emplace(std::move(events));
            return runtime::channel<watcher::Command>().first;
        };
        auto made = Pet::make(harness.window(), PetStart{.arguments = {"wez-pet"}, .clocks = {}, .main_loop = false,
                                                         .native = quiet_desktop(), .view = &quiet_view,
                                                         .start_watcher = keep_events});
        pet = &harness.root(std::move(made));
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
    auto painted = page.harness.paint_count();
    for (auto _ : state) {
        page.harness.window().notify();
        page.harness.frame();
    }
    if (page.harness.paint_count() - painted < std::uint64_t(state.iterations())) state.SkipWithError("a redraw did not paint");
}
BENCHMARK(ActivityRedrawWithALongTitle)->Arg(100'000)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Repetitions(9)
    ->ReportAggregatesOnly(true);

} // namespace
