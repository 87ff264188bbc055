/*
 * Benchmarks speech::parse on the transcripts of the corpus file. The transcripts are read before
 * the timed loop starts, so file access stays out of the measured time. The samples are then
 * reduced in two steps, first to one median per line and then to figures across the lines, so a
 * single slow run hardly moves a line's result.
 */
#include "src/speech.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> transcripts() {
    std::ifstream file(SPEECH_CORPUS);
    std::vector<std::string> lines;
    // A line without a tab is kept whole, since substr takes npos as "up to the end".
    for (std::string line; std::getline(file, line);)
        if (!line.empty() && !line.starts_with('#')) lines.push_back(line.substr(0, line.find('\t')));
    return lines;
}

// Works on its own copy because nth_element reorders it. The values must not be empty; an even
// count gives the upper of the two middle ones, so 1, 2, 3, 4 give 3.
double median(std::vector<double> values) {
    auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::ranges::nth_element(values, middle);
    return *middle;
}

// Each iteration parses the whole corpus, timing every line on its own; the counters give
// the median line and the slowest line, each line taken at its median over the iterations.
void parse_per_corpus_line(benchmark::State& state) {
    const auto lines = transcripts();
    if (lines.empty()) {
        state.SkipWithError("no corpus at " SPEECH_CORPUS);
        return;
    }
    std::vector<std::vector<double>> micros(lines.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(speech::parse(lines[i]));
            std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
            micros[i].push_back(took.count());
        }
    }
    std::vector<double> per_line;
    per_line.reserve(lines.size());
    for (auto& samples : micros) per_line.push_back(median(std::move(samples)));
    state.counters["lines"] = static_cast<double>(lines.size());
    state.counters["median_line_us"] = median(per_line);
    state.counters["slowest_line_us"] = *std::ranges::max_element(per_line);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}
BENCHMARK(parse_per_corpus_line)->Unit(benchmark::kMicrosecond);

} // namespace
