// The simulation page's cost per keystroke: the quantity model's work on the new entry, and the
// page rebuilt, laid out and painted.
#include <benchmark/benchmark.h>
#include "platform/ui/testing.h"
#include "src/main.h"
#include "src/panel/simulation.h"
#include "src/simulation_quantity.h"
#include "tests/own_home.h"
#include "tests/quiet_desktop.h"
#include "tests/quotes.h"

namespace {

int quiet_view = 0; // stands for the native window

decimal::Decimal number(std::string_view text) { return *decimal::Decimal::parse(text); }

const watcher::Quote coin = make_quote("BTC", {.buy = "98765432.12", .sell = "98700000.5"});

// Everything the page works out of one typed quantity: the value, both steps, the label, the
// total and the MEP line.
void KeystrokeModel(benchmark::State& state) {
    const auto& quote = coin;
    prices::Prices prices;
    const auto now = zones::now();
    prices.mep = prices::Mep{number("1234.5"), now};
    const std::string entries[] = {"1", "12,5", "0,125", "999,99"};
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& text = entries[i++ % std::size(entries)];
        auto value = interactions::valid_quantity(text);
        benchmark::DoNotOptimize(interactions::SimulationQuantity::adjust(text, -1));
        benchmark::DoNotOptimize(interactions::SimulationQuantity::adjust(text, 1));
        benchmark::DoNotOptimize(panel::simulation::quantity_label(value));
        benchmark::DoNotOptimize(interactions::SimulationQuantity::total(*value, quote, true));
        auto amount = value->multiply(*quote.buy);
        benchmark::DoNotOptimize(prices.equivalent(amount->round(2), quote.currency, now));
    }
}
BENCHMARK(KeystrokeModel)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

// The open panel on the practice simulation, redrawn as a keystroke asks for.
void SimulationPageRedraw(benchmark::State& state) {
    own_home("wez-bench");
    ui::testing::Harness harness;
    auto made = Pet::make(harness.window(), PetStart{.arguments = {"wez-pet"},
                                                     .clocks = {},
                                                     .main_loop = false,
                                                     .native = quiet_desktop(),
                                                     .view = &quiet_view});
    Pet& pet = harness.root(std::move(made));
    pet.quotes = {coin};
    pet.book.selected = "BTC";
    pet.action(Action::OpenWatchlist{}, harness.window());
    pet.action(Action::Simulate{true}, harness.window());
    harness.frame();
    if (!harness.find("simulation-total")) state.SkipWithError("the simulation page is not drawn");
    auto painted = harness.paint_count();
    for (auto _ : state) {
        pet.workspace.input = pet.workspace.input == "1" ? "2" : "1";
        harness.window().notify();
        harness.frame();
    }
    if (harness.paint_count() - painted < std::uint64_t(state.iterations()))
        state.SkipWithError("a redraw did not paint");
}
BENCHMARK(SimulationPageRedraw)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace
