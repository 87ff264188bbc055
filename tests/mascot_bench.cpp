#include "src/mascot.h"
#include <benchmark/benchmark.h>

namespace {

// One picture as the root view makes it on a poll: a new time step, a moving gaze.
void SpriteFrame(benchmark::State& state) {
    std::uint64_t t = 0;
    const auto dock = std::int8_t(state.range(0));
    for (auto _ : state) {
        t += 16;
        auto frame = mascot::idle_frame(0, t, std::int8_t(t % 200 - 100), 20, dock, 1);
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(SpriteFrame)->Arg(0)->Arg(-1)->Unit(benchmark::kMicrosecond);

// What a poll works out on every step before it decides whether a new picture is needed.
void SpritePose(benchmark::State& state) {
    std::uint64_t t = 0;
    for (auto _ : state) {
        t += 16;
        benchmark::DoNotOptimize(mascot::pose(0, t, std::int8_t(t % 200 - 100), 20, 0, 1));
    }
}
BENCHMARK(SpritePose)->Unit(benchmark::kMicrosecond);

void HitTest(benchmark::State& state) {
    int column = 0;
    for (auto _ : state) {
        column = (column + 7) % 84;
        benchmark::DoNotOptimize(mascot::hit_test::covers(column, 40, 1));
    }
}
BENCHMARK(HitTest);

} // namespace
