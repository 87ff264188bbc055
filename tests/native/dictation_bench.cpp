// Recognition on this computer once the speaker lets go: the utterance was decoded while it was
// spoken, so only the end of the utterance is left. Spoken by espeak-ng, 2 s with silence.
#include "native/command_recognizer.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<std::int16_t> two_seconds_of(const std::string& text) {
    std::string command = "espeak-ng -v es -s 150 --stdout '" + text +
                          "' | sox -q -t wav - -t raw -r 16000 -c 1 -b 16 -e signed - pad 0.3 0 > /tmp/dictation-bench.raw";
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream file("/tmp/dictation-bench.raw", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::remove("/tmp/dictation-bench.raw");
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    samples.resize(32000, 0);
    return samples;
}

void recognition_after_release(benchmark::State& state) {
    auto decoder = native::CommandDecoder::load(std::string(native::sphinx_model));
    auto samples = two_seconds_of("agregá bitcoin a mi lista");
    if (!decoder || samples.empty()) return state.SkipWithError("no acoustic model or no espeak-ng");
    std::string heard;
    for (auto _ : state) {
        state.PauseTiming();
        decoder->begin();
        for (std::size_t at = 0; at + 1600 <= samples.size(); at += 1600) decoder->process(std::span(samples).subspan(at, 1600));
        state.ResumeTiming();
        heard = decoder->end();
    }
    state.SetLabel(heard);
}
// Few iterations: each one decodes two seconds of speech outside the timing first.
BENCHMARK(recognition_after_release)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
