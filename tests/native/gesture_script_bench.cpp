// One camera frame through the gesture script: two hands converted, read and answered.
#include "native/gesture_script.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

namespace {

using native::gesture::Hand;

// An open hand of palm size `size` with its wrist at (x, y), in a 16:9 frame.
Hand open_hand(double x, double y, double size) {
    Hand hand{.joints = {}, .aspect_ratio = 16.0 / 9.0};
    hand.joints.push_back({x, y, 0.9});
    for (int j = 1; j < 21; ++j) {
        const double angle = -2.4 + 0.08 * j;
        const double reach = size * (0.6 + 0.05 * (j % 4));
        hand.joints.push_back({x + reach * std::cos(angle) * 9.0 / 16.0, y + reach * std::sin(angle), 0.9});
    }
    return hand;
}

void FrameWithTwoHands(benchmark::State& state) {
    static int argc = 1;
    static char name[] = "gesture_script_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    auto script = native::gesture::PetGestureScript::simulation(native::gesture::script_source(),
                                                                {"SPY", "1234.5", "USD", 1'000'000, 1'000'000});
    const std::vector<Hand> hands{open_hand(0.3, 0.8, 0.2), open_hand(0.7, 0.8, 0.18)};
    double now = 0;
    for (auto _ : state) {
        auto result = script->update("frame", hands, now += 33);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(FrameWithTwoHands)->Unit(benchmark::kMicrosecond);

} // namespace
