// Redraws of the alert views in the open panel, each rebuilt from Pet, laid out and painted into
// the harness's 352 x 486 image: a key typed into the picker's search with 40 rows shown, and
// the alerts page with 30 rules.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include "platform/ui/testing.h"
#include "src/main.h"
#include "tests/own_home.h"
#include "tests/quiet_desktop.h"

namespace {

int quiet_view = 0; // stands for the native window

Pet& make_pet(ui::testing::Harness& harness, benchmark::State& state) {
    if (!ui::register_barlow(harness.app())) state.SkipWithError("no Barlow");
    auto no_watcher = [](std::filesystem::path, runtime::Sender<watcher::Event>) {
        return runtime::channel<watcher::Command>().first;
    };
    auto made = Pet::make(harness.window(), PetStart{.arguments = {"wez-pet"}, .clocks = {}, .main_loop = false,
                                                     .native = quiet_desktop(), .view = &quiet_view,
                                                     .start_watcher = no_watcher});
    return harness.root(std::move(made));
}

void PickerKeyToFrame(benchmark::State& state) {
    own_home("wez-picker-bench");
    ui::testing::Harness harness;
    Pet& pet = make_pet(harness, state);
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
    own_home("wez-alerts-bench");
    ui::testing::Harness harness;
    Pet& pet = make_pet(harness, state);
    for (int i = 0; i < 30; ++i) {
        book::Rule rule{.key = fmt::format("NYSE:T{:02}:USD:ACCION", i), .target = decimal::Decimal(100 + i),
                        .above = i % 2 == 0, .reached = i % 3 == 0};
        pet.book.alerts.push_back(rule);
        watcher::Quote q;
        q.symbol = fmt::format("T{:02}", i);
        q.market = "NYSE";
        q.currency = "USD";
        q.asset_type = "ACCION";
        q.price = decimal::Decimal(100);
        if (i % 4) pet.quotes.push_back(q);
    }
    pet.action(Action::OpenAlerts{}, harness.window());
    harness.frame();
    auto painted = harness.paint_count();
    for (auto _ : state) {
        harness.window().notify();
        harness.frame();
    }
    if (harness.paint_count() - painted < std::uint64_t(state.iterations())) state.SkipWithError("a redraw did not paint");
}
BENCHMARK(AlertsPageRedraw)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace
