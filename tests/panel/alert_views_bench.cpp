// Redraws of the alert views in the open panel, each rebuilt from Pet, laid out and painted into
// the harness's 352 x 486 image: a key typed into the picker's search with 40 rows shown, and
// the alerts page with 30 rules.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include "tests/bench_pet.h"
#include "tests/quotes.h"

namespace {

void PickerKeyToFrame(benchmark::State& state) {
    BenchPet bench(state, "wez-picker-bench");
    auto& harness = bench.harness;
    Pet& pet = bench.pet;
    for (int i = 0; i < 60; ++i) pet.workspace.catalog.push_back(fmt::format("NYSE:Q{:02}:USD:ACCION", i));
    pet.action(Action::OpenAlerts{}, harness.window());
    pet.action(Action::NewAlert{}, harness.window());
    pet.action(Action::PickAlertInstrument{}, harness.window());
    harness.frame();
    auto painted = harness.paint_count();
    // "Q" and the empty search both match all 60 instruments: every frame shows 40 rows.
    bool typed = false;
    for (auto _ : state) {
        harness.key(typed ? "backspace" : "q", {}, typed ? std::nullopt : std::optional<std::string>("q"));
        typed = !typed;
    }
    if (pet.page != PanelPage::AlertPicker || !harness.find("alert-instrument-39"))
        state.SkipWithError("the picker does not show 40 rows");
    if (harness.paint_count() - painted < std::uint64_t(state.iterations())) state.SkipWithError("a key did not paint");
}
BENCHMARK(PickerKeyToFrame)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void AlertsPageRedraw(benchmark::State& state) {
    BenchPet bench(state, "wez-alerts-bench");
    Pet& pet = bench.pet;
    for (int i = 0; i < 30; ++i) {
        book::Rule rule{.key = fmt::format("NYSE:T{:02}:USD:ACCION", i),
                        .target = decimal::Decimal(100 + i),
                        .above = i % 2 == 0,
                        .reached = i % 3 == 0};
        pet.book.alerts.push_back(rule);
        if (i % 4) pet.quotes.push_back(make_quote(rule.key, {.price = "100"}));
    }
    pet.action(Action::OpenAlerts{}, bench.harness.window());
    bench.harness.frame();
    time_redraws(state, bench.harness);
}
BENCHMARK(AlertsPageRedraw)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace
