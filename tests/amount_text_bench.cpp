/*
 * Times reading amounts written with dots for thousands and a comma for decimals, and writing
 * decimals as pesos text; DoNotOptimize keeps the compiler from dropping the unused results.
 */
#include "src/book.h"
#include "src/watcher.h"

#include <benchmark/benchmark.h>

namespace {

void number(benchmark::State& state, std::string_view text) {
    for (auto _ : state) benchmark::DoNotOptimize(book::number(text));
}
BENCHMARK_CAPTURE(number, typed_price, std::string_view("1.500,50"));
BENCHMARK_CAPTURE(number, long_amount, std::string_view("  -12.345.678,12345678 "));
BENCHMARK_CAPTURE(number, refused, std::string_view("1.5"));

void pesos(benchmark::State& state, std::string_view text) {
    // Parsed before the loop, so that only the formatting is timed.
    decimal::Decimal value = decimal::Decimal::parse(text).value();
    for (auto _ : state) benchmark::DoNotOptimize(watcher::pesos(value));
}
BENCHMARK_CAPTURE(pesos, price, std::string_view("1500.5"));
BENCHMARK_CAPTURE(pesos, rounded_millions, std::string_view("-1234567.891"));

} // namespace
