#include "platform/decimal/decimal.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using decimal::Decimal;

Decimal number(std::string_view text) { return Decimal::parse(text).value(); }

// Prices times quantities, and the wide case where the product must be rounded back.
void multiply(benchmark::State& state, Decimal a, Decimal b) {
    for (auto _ : state) benchmark::DoNotOptimize(a.multiply(b));
}
BENCHMARK_CAPTURE(multiply, price_by_quantity, number("1500.50"), number("12.345678"));
BENCHMARK_CAPTURE(multiply, rounded_back, number("7922816251.4264337593543950335"),
                  number("1.2345678901234567890123456789"));

// A price over the MEP rate (a repeating quotient) and an exact one.
void divide(benchmark::State& state, Decimal a, Decimal b) {
    for (auto _ : state) benchmark::DoNotOptimize(a.divide(b));
}
BENCHMARK_CAPTURE(divide, repeating, number("68000.50"), number("1234.56"));
BENCHMARK_CAPTURE(divide, exact, number("1500.50"), number("2"));
BENCHMARK_CAPTURE(divide, wide, number("79228162514264337593543950335"), number("0.0000000000000000000000000003"));

} // namespace
