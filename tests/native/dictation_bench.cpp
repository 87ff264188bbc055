// Recognition on this computer, of speech made by espeak-ng and sox: the time left once the
// speaker lets go (the whole utterance is decoded then), how well the spoken test set of
// tests/native/voice_set.py is heard by build/tools/wez-recognize, and whisper-cli's time per
// utterance.
#include "native/command_recognizer.h"
#include "native/whisper_tool.h"
#include "src/speech.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The text as espeak-ng says it, 16 kHz mono, with 0.3 s of silence before and after.
std::vector<std::int16_t> spoken(const std::string& text) {
    std::string command =
        "espeak-ng -v es-419 -s 150 --stdout '" + text +
        "' | sox -q -t wav - -t raw -r 16000 -c 1 -b 16 -e signed - pad 0.3 0.3 > /tmp/dictation-bench.raw";
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream file("/tmp/dictation-bench.raw", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::remove("/tmp/dictation-bench.raw");
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// From the release to the transcript, as dictation runs it: the recording fed while spoken
// (outside the timing), then its end and the decoding of the whole of it by both decoders.
void recognition_after_release(benchmark::State& state) {
    auto samples = spoken("avisame si bitcoin baja de sesenta mil dólares");
    if (!native::has_sphinx_model(std::string(native::sphinx_model)) || samples.empty())
        return state.SkipWithError("no acoustic model or no espeak-ng");
    std::string heard;
    for (auto _ : state) {
        state.PauseTiming();
        native::CommandRecognizer recognizer{std::string(native::sphinx_model)};
        for (std::size_t at = 0; at < samples.size(); at += 4096)
            recognizer.feed(std::span(samples).subspan(at, std::min<std::size_t>(4096, samples.size() - at)));
        std::promise<std::string> done;
        auto transcript = done.get_future();
        state.ResumeTiming();
        recognizer.end([&done](std::string text) { done.set_value(std::move(text)); });
        heard = transcript.get();
    }
    state.SetLabel(heard);
}
// The median of single decodings: one of them may meet a busy machine.
BENCHMARK(recognition_after_release)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

std::vector<std::string_view> words_of(const std::string& normalized) { return speech::tokenize(normalized); }

// Word edits (substitutions, deletions, insertions) from what was said to what was heard.
int word_edits(std::string_view said, std::string_view heard) {
    const auto said_text = speech::normalize(said), heard_text = speech::normalize(heard);
    const auto a = words_of(said_text), b = words_of(heard_text);
    std::vector<std::vector<int>> edits(a.size() + 1, std::vector<int>(b.size() + 1, 0));
    for (std::size_t i = 0; i <= a.size(); ++i) edits[i][0] = int(i);
    for (std::size_t j = 0; j <= b.size(); ++j) edits[0][j] = int(j);
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j)
            edits[i][j] =
                std::min({edits[i - 1][j] + 1, edits[i][j - 1] + 1, edits[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
    return edits[a.size()][b.size()];
}

struct Part {
    int files = 0, words = 0, edits = 0, understood = 0, accepted = 0;
};

// The spoken test set through the developer tool. Per part: word accuracy (1 - word edits /
// words said) and command accuracy (the parser reads the intended request from what was
// heard) of the requests; the share of the speech outside the grammar and the noise that
// the parser reads as some request (a false accept).
void spoken_test_set(benchmark::State& state) {
    const std::string folder = WEZ_BINARY_DIR "/voice-set", listing = folder + "/heard.tsv";
    const std::string make = "python3 " WEZ_SOURCE_DIR "/tests/native/voice_set.py " + folder;
    if (std::system(make.c_str()) != 0) return state.SkipWithError("cannot make the spoken test set");
    std::map<std::string, std::pair<std::string, std::string>> set; // name to part and text
    std::string files;
    {
        std::ifstream index(folder + "/set.tsv");
        for (std::string line; std::getline(index, line);) {
            std::istringstream fields(line);
            std::string name, part, text;
            std::getline(fields, name, '\t');
            std::getline(fields, part, '\t');
            std::getline(fields, text);
            set[folder + "/" + name + ".wav"] = {part, text};
            files += " " + folder + "/" + name + ".wav";
        }
    }
    std::map<std::string, Part> parts;
    for (auto _ : state) {
        parts.clear();
        const std::string run = WEZ_BINARY_DIR "/tools/wez-recognize" + files + " > " + listing;
        if (std::system(run.c_str()) != 0) return state.SkipWithError("wez-recognize failed");
        std::ifstream heard_lines(listing);
        for (std::string line; std::getline(heard_lines, line);) {
            auto tab = line.find('\t');
            const auto& [part, text] = set[line.substr(0, tab)];
            const std::string heard = line.substr(tab + 1);
            auto& counts = parts[part];
            ++counts.files;
            auto intent = speech::parse(heard);
            if (text.empty()) {
                counts.accepted += intent.has_value();
                continue;
            }
            counts.words += int(words_of(speech::normalize(text)).size());
            counts.edits += word_edits(text, heard);
            counts.understood += intent.has_value() && intent == speech::parse(text);
        }
    }
    for (const auto& [name, counts] : parts) {
        state.counters[name + "_files"] = counts.files;
        if (counts.words > 0) {
            state.counters[name + "_word_accuracy"] = 1.0 - double(counts.edits) / counts.words;
            state.counters[name + "_command_accuracy"] = double(counts.understood) / counts.files;
        } else {
            state.counters[name + "_false_accepts"] = double(counts.accepted) / counts.files;
        }
    }
}
// What each file was heard as stays in build/voice-set/heard.tsv.
BENCHMARK(spoken_test_set)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

namespace {

// whisper-cli on 3 s of speech with a model of the small model's size (random weights: it
// decodes nonsense to the end of its context, which makes this a worst case), 4 threads.
void whisper_small_per_utterance(benchmark::State& state) {
    const std::string folder = "/tmp/dictation-bench-whisper";
    std::string prepare = "mkdir -p " + folder + " && python3 " WEZ_SOURCE_DIR "/tests/native/whisper_model.py " +
                          folder +
                          "/small.bin 768 12 448 && espeak-ng -v es -s 150 --stdout 'avisame si bitcoin baja de "
                          "sesenta mil dólares' | sox -q -t wav - -r 16000 -c 1 -b 16 -e signed " +
                          folder + "/speech.wav pad 0 3 trim 0 3";
    if (std::system(prepare.c_str()) != 0) return state.SkipWithError("cannot make the model or the speech");
    std::string run = std::string(native::whisper_tool) + " -m " + folder + "/small.bin -f " + folder +
                      "/speech.wav -l es -dev 0 -fa -nt -nf -t 4 -bs 5 -bo 5 > /dev/null 2>&1";
    for (auto _ : state)
        if (std::system(run.c_str()) != 0) state.SkipWithError("whisper-cli failed");
    std::system(("rm -rf " + folder).c_str());
}
BENCHMARK(whisper_small_per_utterance)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
