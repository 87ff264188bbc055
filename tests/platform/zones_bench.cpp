// The watcher formats a clock time and reads a timestamp for every quote of every round.
#include "platform/zones/zones.h"

#include <benchmark/benchmark.h>

namespace {

void ReadTimestamp(benchmark::State& state) {
    // DoNotOptimize keeps the result in use, so that the compiler cannot drop the call being
    // timed.
    for (auto _ : state) benchmark::DoNotOptimize(zones::parse_rfc3339("2026-03-02T14:05:00.123-03:00"));
}
BENCHMARK(ReadTimestamp);

void LocateBuenosAires(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(zones::buenos_aires());
}
BENCHMARK(LocateBuenosAires);

void FormatHourAndMinute(benchmark::State& state) {
    // The zone is located once, outside the loop, so that only the formatting is timed. value()
    // throws if the lookup failed, which ends the run instead of timing nothing.
    auto zone = zones::buenos_aires().value();
    auto instant = zones::from_unix(1772471100);
    for (auto _ : state) benchmark::DoNotOptimize(zone.format(instant, "%H:%M"));
}
BENCHMARK(FormatHourAndMinute);

void CivilDateInNewYork(benchmark::State& state) {
    auto zone = zones::new_york().value();
    auto instant = zones::from_unix(1772471100);
    // The instant is 17:05 UTC, so this reads 12:05 on 2 March.
    for (auto _ : state) benchmark::DoNotOptimize(zone.civil(instant));
}
BENCHMARK(CivilDateInNewYork);

} // namespace
