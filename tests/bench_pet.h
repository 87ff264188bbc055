// Pet for the benchmarks of its views: the root of a view harness with a HOME of its own, the
// quiet desktop and the Barlow faces, without a main loop (a benchmark draws each frame itself),
// and by default without a watcher thread, whose commands then go unread.
#pragma once
#include <benchmark/benchmark.h>
#include <cstdint>
#include <filesystem>
#include <string>
#include "platform/ui/testing.h"
#include "src/main.h"
#include "tests/own_home.h"
#include "tests/quiet_desktop.h"
#include "tests/watcher_stand_in.h"

inline int bench_view = 0; // stands for the native window

struct BenchPet {
    std::filesystem::path home; // made before the harness, as a user's is before the app starts
    ui::testing::Harness harness;
    Pet& pet;

    BenchPet(benchmark::State& state, const std::string& home_name, WatcherStart start_watcher = unread_commands)
        : home(own_home(home_name)), pet(make(state, harness, std::move(start_watcher))) {}

    static Pet& make(benchmark::State& state, ui::testing::Harness& harness, WatcherStart start_watcher) {
        if (!ui::register_barlow(harness.app())) state.SkipWithError("no Barlow");
        auto made = Pet::make(harness.window(), PetStart{.arguments = {"wez-pet"},
                                                         .clocks = {},
                                                         .main_loop = false,
                                                         .native = quiet_desktop(),
                                                         .view = &bench_view,
                                                         .start_watcher = std::move(start_watcher)});
        return harness.root(std::move(made));
    }
};

// Times whole redraws: the root view rebuilt, laid out and painted. The harness clears and
// paints its whole 352 x 486 image where the window touches only the painted extent, so these
// are upper bounds.
inline void time_redraws(benchmark::State& state, ui::testing::Harness& harness) {
    auto painted = harness.paint_count();
    for (auto _ : state) {
        harness.window().notify();
        harness.frame();
    }
    if (harness.paint_count() - painted < std::uint64_t(state.iterations()))
        state.SkipWithError("a redraw did not paint");
}
