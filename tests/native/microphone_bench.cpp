// How soon the microphone hears: from `start` to the input recording and to its first samples
// on the main thread, on a private PulseAudio whose input is clocked as a microphone's is.
#include "native/microphone.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <vector>
#include "tests/native/private_sound.h"
#include "tests/own_home.h"

namespace {

using Clock = std::chrono::steady_clock;

// Takes its own copy to sort. An even count gives the upper of the two middle values, and no
// values give 0; the 15 of a full run give the one at index 7.
double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values.empty() ? 0 : values[values.size() / 2];
}

void first_samples_after_start(benchmark::State& state) {
    // Qt keeps references to these, and a process may hold only one application object, so they
    // outlast a single call of the benchmark.
    static int argc = 1;
    static char name[] = "microphone_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    const auto folder = own_home("microphone-bench");
    std::vector<double> started, heard;
    {
        PrivateSound sound(folder);
        // Once skipped, the loop below makes no iterations.
        if (!sound.ready()) state.SkipWithError("no private sound server");
        sound.hum();
        for (auto _ : state) {
            auto microphone = native::default_microphone();
            QEventLoop loop;
            // Ends the wait after five seconds if no callback does.
            QTimer::singleShot(5000, &loop, &QEventLoop::quit);
            const auto begun = Clock::now();
            auto since = [begun] { return std::chrono::duration<double>(Clock::now() - begun).count(); };
            bool failed = false;
            microphone->start({
                .started = [&] { started.push_back(since()); },
                .heard =
                    [&](std::span<const std::int16_t>) {
                        // Blocks keep coming, but only the first after a start counts: with 3
                        // starts and 2 times heard it adds the third, then the sizes match.
                        if (heard.size() < started.size()) heard.push_back(since());
                        loop.quit();
                    },
                .failed =
                    [&](native::MicrophoneFault) {
                        failed = true;
                        loop.quit();
                    },
            });
            loop.exec();
            // The callbacks hold references to this iteration's locals.
            microphone->stop();
            if (failed || heard.size() != started.size() || heard.empty()) {
                state.SkipWithError("the microphone did not hear");
                break;
            }
            // In seconds from just before `start`, so creating the microphone is left out.
            state.SetIterationTime(heard.back());
        }
    }
    // Only after the scope above has ended the server, whose socket and pipe are in this folder.
    std::filesystem::remove_all(folder);
    state.counters["started_median_ms"] = median(started) * 1000;
    state.counters["heard_median_ms"] = median(heard) * 1000;
    state.counters["heard_max_ms"] = heard.empty() ? 0 : *std::ranges::max_element(heard) * 1000;
}
BENCHMARK(first_samples_after_start)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

} // namespace
