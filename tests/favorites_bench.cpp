// The favourites page at its largest: a 100-item broker list with 20 planned changes and 60
// items only in the local list, and a review over a 200-key edited list. The derivations the
// views read, and a redraw (rebuild, layout and paint) of each stage.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include "tests/bench_pet.h"

namespace {

namespace fav = panel::favorites;

favorite_sync::Item item(const char* prefix, int i) { return {fmt::format("{}{}", prefix, i), "NYSE"}; }

// A broker list of B0..B99; both local lists hold L0..L59, the saved one B0..B39 as well and
// the edited one B10..B39: 10 removals, ten more changes planned by hand, 60 local-only items.
struct Sizes {
    favorite_sync::List list{"fav-1", "Grande", {}};
    std::vector<std::string> saved, edited;
    Sizes() {
        for (int i = 0; i < 100; ++i) list.items.push_back(item("B", i));
        for (int i = 0; i < 40; ++i) saved.push_back(fmt::format("NYSE:B{}::", i));
        for (int i = 10; i < 40; ++i) edited.push_back(fmt::format("NYSE:B{}::", i));
        for (int i = 0; i < 60; ++i) {
            saved.push_back(fmt::format("NYSE:L{}::", i));
            edited.push_back(fmt::format("NYSE:L{}::", i));
        }
    }
};

fav::Manager changes_page(const Sizes& sizes) {
    fav::Manager m;
    m.lists = {sizes.list};
    m.choice = 0;
    auto planned = fav::changes(sizes.saved, sizes.edited, sizes.list.items);
    m.add = std::move(planned.add);
    m.remove = std::move(planned.remove);
    for (int i = 0; i < 10; ++i) m.add.push_back(item("M", i));
    m.stage = FavoriteStage::Changes;
    return m;
}

std::vector<std::string> review_draft() {
    std::vector<std::string> draft;
    for (int i = 0; i < 200; ++i) draft.push_back(fmt::format("NYSE:D{}::", i));
    return draft;
}

favorite_sync::Preview review_preview() {
    favorite_sync::Preview preview{"t", "Grande", {}, {}};
    for (int i = 0; i < 10; ++i) preview.add.push_back(item("N", i));
    for (int i = 0; i < 10; ++i) preview.remove.push_back(item("D", i * 3));
    return preview;
}

void ChangesDerivations(benchmark::State& state) {
    Sizes sizes;
    auto m = changes_page(sizes);
    for (auto _ : state) {
        auto planned = fav::changes(sizes.saved, sizes.edited, sizes.list.items);
        auto kept = m.kept();
        auto local = m.local_only(sizes.edited);
        benchmark::DoNotOptimize(planned);
        benchmark::DoNotOptimize(kept);
        benchmark::DoNotOptimize(local);
    }
}
BENCHMARK(ChangesDerivations)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

void ReviewDerivations(benchmark::State& state) {
    Sizes sizes;
    auto draft = review_draft();
    auto preview = review_preview();
    for (auto _ : state) benchmark::DoNotOptimize(fav::merged(draft, preview, sizes.list.items));
}
BENCHMARK(ReviewDerivations)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

// A redraw of the open panel on the favourites page in the given stage.
void Redraw(benchmark::State& state, FavoriteStage stage) {
    BenchPet bench(state, "wez-bench", PetStart{}.start_watcher);
    Pet& pet = bench.pet;
    pet.action(Action::OpenWatchlist{}, bench.harness.window());
    pet.page = PanelPage::Favorites;
    Sizes sizes;
    pet.favorites = changes_page(sizes);
    pet.book.keys = sizes.saved;
    pet.workspace.draft = sizes.edited;
    if (stage == FavoriteStage::Review) {
        pet.workspace.draft = review_draft();
        pet.favorites.preview = review_preview();
        pet.favorites.stage = FavoriteStage::Review;
    }
    bench.harness.frame();
    time_redraws(state, bench.harness);
}
BENCHMARK_CAPTURE(Redraw, Changes, FavoriteStage::Changes)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(Redraw, Review, FavoriteStage::Review)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

} // namespace
