// The list editor at its busiest: a key typed into the search while 60 broker instruments
// match, from the key to the painted frame; and one pointer move of a row drag over a 30-key
// draft, from the move to the painted frame.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include "tests/bench_pet.h"

namespace {

struct EditorPage {
    BenchPet bench;
    ui::testing::Harness& harness = bench.harness;
    Pet* pet = &bench.pet;

    explicit EditorPage(benchmark::State& state) : bench(state, "wez-editor-bench") {
        pet->book.keys.clear();
        for (int i = 0; i < 30; ++i) pet->book.keys.push_back(fmt::format("NYSE:K{:02}:USD:STOCK", i));
        for (int i = 0; i < 60; ++i) pet->workspace.catalog.push_back(fmt::format("NYSE:XA{:02}:USD:STOCK", i));
        pet->refreshing = false;
        pet->action(Action::OpenWatchlist{}, harness.window());
        pet->action(Action::EditList{}, harness.window());
        // The page's fade-ins last a millisecond; on a clock that stands still they would last
        // for ever and make every frame below a rebuild.
        harness.advance(std::chrono::milliseconds(20));
    }
};

void SearchKeystroke(benchmark::State& state) {
    EditorPage page(state);
    auto& harness = page.harness;
    page.pet->action(Action::SetAdding{true}, harness.window());
    harness.type("x");
    harness.frame();
    auto painted = harness.paint_count();
    bool longer = true;
    for (auto _ : state) {
        // "x" and "xa" both match all 60, so every frame draws the 40 rows and the count.
        if (longer) harness.type("a");
        else harness.key("backspace");
        longer = !longer;
        harness.frame();
    }
    if (page.pet->workspace.input.size() > 2) state.SkipWithError("the keys did not reach the search");
    if (harness.paint_count() - painted < std::uint64_t(state.iterations())) state.SkipWithError("a key did not paint");
}
BENCHMARK(SearchKeystroke)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void DragMoveFrame(benchmark::State& state) {
    EditorPage page(state);
    auto& harness = page.harness;
    auto handle = harness.find("edit-NYSE:K00:USD:STOCK/reorder");
    auto second = harness.find("edit-NYSE:K01:USD:STOCK");
    auto third = harness.find("edit-NYSE:K02:USD:STOCK");
    if (!handle || !second || !third) {
        state.SkipWithError("no rows");
        return;
    }
    const auto from = handle->centre();
    harness.mouse_move(from);
    harness.mouse_down(from);
    harness.mouse_move({from.x, from.y + 6}, true);
    harness.frame();
    auto painted = harness.paint_count();
    bool over_second = true;
    for (auto _ : state) {
        harness.mouse_move(over_second ? second->centre() : third->centre(), true);
        over_second = !over_second;
        harness.frame();
    }
    if (harness.paint_count() - painted < std::uint64_t(state.iterations()))
        state.SkipWithError("a move did not paint");
}
BENCHMARK(DragMoveFrame)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace
