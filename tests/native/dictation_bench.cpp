// Recognition on this computer, of speech made by espeak-ng: the time left once the speaker
// lets go (the utterance was decoded while it was spoken, so only its end remains), how many
// of the app's requests it hears right, and whisper-cli's time per utterance.
#include "native/command_recognizer.h"
#include "native/whisper_tool.h"
#include "src/speech.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The text as espeak-ng says it, 16 kHz mono, with 0.3 s of silence before and after.
std::vector<std::int16_t> spoken(const std::string& text) {
    std::string command = "espeak-ng -v es -s 150 --stdout '" + text +
                          "' | sox -q -t wav - -t raw -r 16000 -c 1 -b 16 -e signed - pad 0.3 0.3 > /tmp/dictation-bench.raw";
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream file("/tmp/dictation-bench.raw", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::remove("/tmp/dictation-bench.raw");
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

std::vector<std::int16_t> two_seconds_of(const std::string& text) {
    auto samples = spoken(text);
    if (!samples.empty()) samples.resize(32000, 0);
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

// Words said in the order they were said that are heard in that order (the longest common
// run of the two word lists, in the parser's normal form).
int words_heard(std::string_view said, std::string_view heard) {
    const auto said_text = speech::normalize(said), heard_text = speech::normalize(heard);
    const auto a = speech::tokenize(said_text), b = speech::tokenize(heard_text);
    std::vector<std::vector<int>> common(a.size() + 1, std::vector<int>(b.size() + 1, 0));
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j)
            common[i][j] = a[i - 1] == b[j - 1] ? common[i - 1][j - 1] + 1 : std::max(common[i - 1][j], common[i][j - 1]);
    return common[a.size()][b.size()];
}

// How well the app's own requests are recognised without a whisper model: ten requests of
// every kind the grammar holds (40 words), spoken by espeak-ng. Counted: the words heard right
// and in order, the words heard that were not said, and the requests the parser reads as it
// reads the text that was said.
void command_words_without_a_model(benchmark::State& state) {
    static constexpr std::string_view requests[] = {
        "abrí mi lista",
        "pausa",
        "mostrame movimientos",
        "agregá bitcoin a mi lista",
        "sacá apple de mi lista",
        "avisame si bitcoin baja de sesenta mil dólares",
        "comprá diez acciones de apple",
        "confirmá la simulación",
        "mostrame el precio de ethereum",
        "creame una alerta",
    };
    auto decoder = native::CommandDecoder::load(std::string(native::sphinx_model));
    if (!decoder) return state.SkipWithError("no acoustic model");
    std::vector<std::vector<std::int16_t>> speech;
    for (auto request : requests) {
        speech.push_back(spoken(std::string(request)));
        if (speech.back().empty()) return state.SkipWithError("no espeak-ng");
    }
    int said = 0, right = 0, extra = 0, understood = 0;
    for (auto _ : state) {
        said = right = extra = understood = 0;
        for (std::size_t r = 0; r < std::size(requests); ++r) {
            decoder->begin();
            const auto& samples = speech[r];
            for (std::size_t at = 0; at < samples.size(); at += 1600)
                decoder->process(std::span(samples).subspan(at, std::min<std::size_t>(1600, samples.size() - at)));
            const auto heard = decoder->end();
            const int words = int(speech::tokenize(speech::normalize(requests[r])).size());
            const int matched = words_heard(requests[r], heard);
            said += words;
            right += matched;
            extra += int(speech::tokenize(speech::normalize(heard)).size()) - matched;
            if (speech::parse(heard) == speech::parse(requests[r])) ++understood;
            std::fprintf(stderr, "%-48s -> %s\n", std::string(requests[r]).c_str(), heard.c_str());
        }
    }
    state.counters["words_said"] = said;
    state.counters["words_right"] = right;
    state.counters["words_extra"] = extra;
    state.counters["requests_understood"] = understood;
}
BENCHMARK(command_words_without_a_model)->Unit(benchmark::kMillisecond)->Iterations(1);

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
