// The cost of one main-loop tick: with nothing pending, and draining a batch of native
// events and actions.
#include <benchmark/benchmark.h>
#include "tests/quiet_desktop.h"
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include "native/event_queue.h"
#include "platform/files/writer.h"
#include "platform/ui/testing.h"
#include "src/main.h"
#include "tests/bench_pet.h"
#include "tests/own_home.h"

namespace {

int quiet_view = 0; // stands for the native window

struct Bench {
    ui::Window& window;
    std::unique_ptr<Pet> pet;

    Bench() : window(ui::App::for_testing().open_window(ui::WindowOptions{})) {
        own_home("wez-bench");
        pet = Pet::make(window, PetStart{.arguments = {"wez-pet"},
                                         .clocks = {},
                                         .main_loop = false,
                                         .native = quiet_desktop(),
                                         .view = &quiet_view});
    }
    static Bench& get() {
        static Bench bench;
        return bench;
    }
};

void IdleTick(benchmark::State& state) {
    auto& bench = Bench::get();
    for (auto _ : state) benchmark::DoNotOptimize(bench.pet->tick(bench.window));
}
BENCHMARK(IdleTick)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

// 32 native events (listening on and off) and 32 actions (the period menu toggled) per tick.
void BatchTick(benchmark::State& state) {
    auto& bench = Bench::get();
    bench.pet->action(Action::OpenWatchlist{}, bench.window);
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 32; ++i) {
            pet_emit(i % 2 ? 2 : 1, nullptr, 0);
            bench.pet->action_sender.send(Action::TogglePeriodMenu{});
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(bench.pet->tick(bench.window));
    }
}
BENCHMARK(BatchTick)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

// Pet as the root of a harness of its own, with the panel closed.
Pet& harness_pet(ui::testing::Harness& harness) {
    own_home("wez-bench");
    return harness.root(Pet::make(harness.window(), PetStart{.arguments = {"wez-pet"},
                                                             .clocks = {},
                                                             .main_loop = false,
                                                             .native = quiet_desktop(),
                                                             .view = &quiet_view}));
}

// A redraw of the shown mascot with the panel closed, as each new picture of its breathing
// asks for.
void MascotRedraw(benchmark::State& state) {
    ui::testing::Harness harness;
    harness_pet(harness);
    time_redraws(state, harness);
}
BENCHMARK(MascotRedraw)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

// A redraw of the alert demo's popup with its order open, the tallest of its steps, the
// mascot beside it.
void DemoRedraw(benchmark::State& state) {
    ui::testing::Harness harness;
    Pet& pet = harness_pet(harness);
    pet.action(Action::DemoAlert{true}, harness.window());
    pet.action(Action::DemoToggle{}, harness.window());
    harness.advance(std::chrono::milliseconds(200)); // past the popup's fade
    if (!harness.find("demo-order")) state.SkipWithError("the popup is not shown");
    time_redraws(state, harness);
}
BENCHMARK(DemoRedraw)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

// A book save as the writer thread makes it after every change: a book of 30 instruments and
// 20 rules (about 3 kB) made into text, written to its sibling, flushed to disk and renamed over
// watchlist.json, in a home on the machine's own disk. Real time: the flush waits on the disk.
void BookSave(benchmark::State& state) {
    const auto home = own_home("wez-bench-book");
    book::Book book;
    book.keys.clear();
    for (int i = 0; i < 30; ++i) book.keys.push_back(fmt::format("NYSE:T{:02}:USD:ACCION", i));
    for (int i = 0; i < 20; ++i)
        book.alerts.push_back(book::Rule{.key = book.keys[std::size_t(i)], .target = decimal::Decimal(700 + i)});
    book.selected = book.keys.front();
    for (auto _ : state)
        if (!book.save()) state.SkipWithError("the book was not saved");
    state.counters["bytes"] = double(std::filesystem::file_size(*book::Book::path()));
    remove_home(home);
}
BENCHMARK(BookSave)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly(true);

// A click on the currency choice as the dispatcher carries it out on the UI thread: the change,
// and the copy of the book handed to the writer thread, which writes it meanwhile.
void SettingChange(benchmark::State& state) {
    auto& bench = Bench::get();
    bool usd = bench.pet->book.usd;
    for (auto _ : state) {
        usd = !usd;
        bench.pet->action(Action::SetCurrency{usd}, bench.window);
    }
    files::finish_saves();
    bench.pet->take_saves(bench.window);
    if (!bench.pet->workspace.message.empty()) state.SkipWithError(bench.pet->workspace.message.c_str());
}
BENCHMARK(SettingChange)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace
