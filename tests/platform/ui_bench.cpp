// Rebuilding, laying out and painting a panel of about 300 elements at 352 x 486 points.
#include <benchmark/benchmark.h>
#include "platform/ui/testing.h"
#include "tests/platform/ui_demo_scene.h"

namespace {

void rebuild_layout_and_paint(benchmark::State& state) {
    (void)ui::register_barlow(ui::App::for_testing());
    ui::testing::Harness harness(demo::window_size);
    auto list = demo::quotes(25);
    std::size_t selected = 0;
    harness.view([&](ui::Window&) { return demo::scene(list, selected); });
    for (auto _ : state) {
        selected = (selected + 1) % list.size(); // a change that restyles rows, as a click would
        harness.window().notify();
        harness.frame();
    }
    state.counters["elements"] = double(harness.all().size());
    auto painted = harness.paint_count();
    for (int i = 0; i < 100; ++i) harness.frame();
    state.counters["idle_repaints_per_100_frames"] = double(harness.paint_count() - painted);
}
BENCHMARK(rebuild_layout_and_paint)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
