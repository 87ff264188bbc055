// The tick while Pet's own watcher fetches its first round from the bundled server run by node,
// and after it: the round runs on the watcher thread, so a tick that takes no batch in only
// polls the channel. Each iteration is one tick; the reported time is its wall time, and the
// counters give the median and the longest of the ticks that took no batch in (ms).
#include <benchmark/benchmark.h>
#include "tests/quiet_desktop.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "src/main.h"
#include "tests/own_home.h"

namespace {

using namespace std::chrono_literals;

void PollingTickAroundARound(benchmark::State& state) {
    const std::filesystem::path home = own_home("wez-pet-round-bench");
    const auto key = home / ".config/wez/nubo-mcp/pet.env";
    std::filesystem::create_directories(key.parent_path());
    std::ofstream(key) << "WEZ_API_KEY=test-key\n";

    static int view = 0; // stands for the native window
    ui::Window& window = ui::App::for_testing().open_window(ui::WindowOptions{});
    auto pet = Pet::make(
        window,
        PetStart{.arguments = {"wez-pet"}, .clocks = {}, .main_loop = false, .native = quiet_desktop(), .view = &view});
    std::vector<double> polling;
    int rounds = 0;
    for (auto _ : state) {
        const auto quotes_before = pet->quotes.size();
        const bool refreshing_before = pet->refreshing;
        const auto before = std::chrono::steady_clock::now();
        pet->tick(window);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - before;
        state.SetIterationTime(took.count());
        if (pet->quotes.size() == quotes_before && pet->refreshing == refreshing_before)
            polling.push_back(took.count() * 1e3);
        if (refreshing_before && !pet->refreshing) ++rounds;
        std::this_thread::sleep_for(5ms);
    }
    if (rounds == 0) state.SkipWithError("no round reached Pet");
    if (!polling.empty()) {
        std::ranges::sort(polling);
        state.counters["median_ms"] = polling[polling.size() / 2];
        state.counters["longest_ms"] = polling.back();
    }
    state.counters["rounds"] = rounds;
    pet.reset();
    remove_home(home);
}
BENCHMARK(PollingTickAroundARound)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);

} // namespace
