// Recognition on this computer once the speaker lets go: the utterance was decoded while it was
// spoken, so only the end of the utterance is left. Spoken by espeak-ng, 2 s with silence.
#include "native/command_recognizer.h"
#include "native/whisper_tool.h"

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

namespace {

// whisper-cli on 3 s of speech with a model of the small model's size (random weights: it
// decodes nonsense to the end of its context, which makes this a worst case), 4 threads.
void whisper_small_per_utterance(benchmark::State& state) {
    const std::string folder = "/tmp/dictation-bench-whisper";
    std::string prepare = "mkdir -p " + folder + " && python3 " WEZ_SOURCE_DIR "/tests/native/whisper_model.py " + folder +
                          "/small.bin 768 12 448 && espeak-ng -v es -s 150 --stdout 'avisame si bitcoin baja de "
                          "sesenta mil dólares' | sox -q -t wav - -r 16000 -c 1 -b 16 -e signed " + folder +
                          "/speech.wav pad 0 3 trim 0 3";
    if (std::system(prepare.c_str()) != 0) return state.SkipWithError("cannot make the model or the speech");
    std::string run = std::string(native::whisper_tool) + " -m " + folder + "/small.bin -f " + folder +
                      "/speech.wav -l es -dev 0 -fa -nt -nf -t 4 -bs 5 -bo 5 > /dev/null 2>&1";
    for (auto _ : state)
        if (std::system(run.c_str()) != 0) state.SkipWithError("whisper-cli failed");
    std::system(("rm -rf " + folder).c_str());
}
BENCHMARK(whisper_small_per_utterance)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
