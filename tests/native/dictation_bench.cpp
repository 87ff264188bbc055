// Recognition on this computer, of speech made by espeak-ng and sox: the time left once the
// speaker lets go (the whole utterance is decoded then), for one long request and over every
// request of the spoken test set of tests/native/voice_set.py, how well that set is heard by
// build/tools/wez-recognize (with each part's table per condition and intent kind), and
// whisper-cli's time per utterance.
#include "native/command_recognizer.h"
#include "native/wav.h"
#include "native/whisper_tool.h"
#include "src/speech.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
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

// A recording given to the recogniser in the microphone's buffers of 4096 frames, as it arrives.
void feed(native::CommandRecognizer& recognizer, const std::vector<std::int16_t>& samples) {
    for (std::size_t at = 0; at < samples.size(); at += 4096)
        recognizer.feed(std::span(samples).subspan(at, std::min<std::size_t>(4096, samples.size() - at)));
}

// From the release to the transcript, as dictation runs it: the recording fed while spoken
// (outside the timing), then its end and the decoding of the whole of it by the three decoders.
void recognition_after_release(benchmark::State& state) {
    auto samples = spoken("avisame si bitcoin baja de sesenta mil dólares");
    if (!native::has_sphinx_model(std::string(native::sphinx_model)) || samples.empty())
        return state.SkipWithError("no acoustic model or no espeak-ng");
    std::string heard;
    for (auto _ : state) {
        state.PauseTiming();
        native::CommandRecognizer recognizer{std::string(native::sphinx_model)};
        feed(recognizer, samples);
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

// One rendering of the spoken test set as build/voice-set/set.tsv lists it.
struct Rendering {
    std::string part, text; // text "" for speech that is no request
    std::string voice, speed, pitch, noise, level;
};

// Counts of one group of renderings: for requests, how many were understood and how many of
// their words were heard right; for speech that is no request, how many ran some command.
struct Tally {
    int files = 0, words = 0, edits = 0, understood = 0, accepted = 0;
    void add(const Rendering& said, const std::string& heard) {
        ++files;
        auto intent = speech::parse(heard);
        if (said.text.empty()) {
            accepted += intent.has_value();
            return;
        }
        words += int(words_of(speech::normalize(said.text)).size());
        edits += word_edits(said.text, heard);
        understood += intent.has_value() && intent == speech::parse(said.text);
    }
    std::string figure(bool requests) const {
        char line[96];
        if (requests)
            std::snprintf(line, sizeof line, "%3d/%-3d understood (%3.0f %%), words %3.0f %%", understood, files,
                          100.0 * understood / files, words ? 100.0 * (1.0 - double(edits) / words) : 0.0);
        else
            std::snprintf(line, sizeof line, "%3d/%-3d run a command (%3.0f %%)", accepted, files,
                          100.0 * accepted / files);
        return line;
    }
};

std::string kind_of(const std::string& text) {
    static constexpr const char* names[] = {
        "ShowMarket",     "ShowAccount", "ShowAlerts", "EditList",         "ShowInstrument", "AddToList",
        "RemoveFromList", "Refresh",     "Pause",      "NewAlert",         "AlertFor",       "AlertWhen",
        "Trade",          "LimitOrder",  "Back",       "ReviewSimulation", "Confirm"};
    auto intent = speech::parse(text);
    return intent ? names[intent->v.index()] : "none";
}

// One part's figures ("tune" or "held"): in all, per condition (voice, speed, pitch, noise,
// level) and, for requests, per intent kind; for speech that is no request, long sentences and
// noise apart from short phrases.
std::string part_table(const std::vector<std::pair<Rendering, std::string>>& heard, const std::string& part) {
    std::string table;
    for (bool requests : {true, false}) {
        std::map<std::string, Tally> groups;
        Tally all;
        for (const auto& [said, text] : heard) {
            if (!said.part.ends_with(part) || said.text.empty() == requests) continue;
            all.add(said, text);
            if (!requests) groups["part " + said.part.substr(0, said.part.find('-'))].add(said, text);
            for (const auto& [dimension, value] : {std::pair{"voice", &said.voice},
                                                   {"speed", &said.speed},
                                                   {"pitch", &said.pitch},
                                                   {"noise", &said.noise},
                                                   {"level", &said.level}})
                if (*value != "-") groups[std::string(dimension) + " " + *value].add(said, text);
            if (requests) groups["kind " + kind_of(said.text)].add(said, text);
        }
        table += part + (requests ? " requests: "
                                  : " speech that is no request (outside: long sentences and noise, "
                                    "short: phrases of 1-4 words): ");
        table += all.figure(requests) + "\n";
        for (const auto& [group, tally] : groups) {
            char name[40];
            std::snprintf(name, sizeof name, "  %-24s", group.c_str());
            table += name + tally.figure(requests) + "\n";
        }
    }
    return table;
}

// The spoken test set through the developer tool, six files at a time. Per part: word accuracy
// (1 - word edits / words said) and command accuracy (the parser reads the intended request
// from what was heard) of the requests; the share of the speech that is no request (long
// sentences and noise, short phrases, and both together) that the parser reads as some request
// (a false accept). The tune part's table per condition and kind goes to standard error and to
// build/voice-set/tune.txt; the held part's only to build/voice-set/held.txt, to be read when a
// change is done rather than while settings are chosen.
// The spoken test set made afresh in build/voice-set, by file; empty when it cannot be made.
std::map<std::string, Rendering> made_spoken_set() {
    const std::string folder = WEZ_BINARY_DIR "/voice-set";
    const std::string make = "python3 " WEZ_SOURCE_DIR "/tests/native/voice_set.py " + folder;
    std::map<std::string, Rendering> set;
    if (std::system(make.c_str()) != 0) return set;
    std::ifstream index(folder + "/set.tsv");
    for (std::string line; std::getline(index, line);) {
        std::istringstream fields(line);
        std::string name;
        Rendering said;
        for (auto* field : {&name, &said.part, &said.text, &said.voice, &said.speed, &said.pitch, &said.noise})
            std::getline(fields, *field, '\t');
        std::getline(fields, said.level);
        set[folder + "/" + name + ".wav"] = said;
    }
    return set;
}

void spoken_test_set(benchmark::State& state) {
    const std::string folder = WEZ_BINARY_DIR "/voice-set", listing = folder + "/heard.tsv";
    const auto set = made_spoken_set();
    if (set.empty()) return state.SkipWithError("cannot make the spoken test set");
    std::string files;
    for (const auto& [file, said] : set) files += file + "\n";
    std::ofstream(folder + "/files.txt") << files;
    std::map<std::string, Tally> parts;
    std::vector<std::pair<Rendering, std::string>> heard;
    for (auto _ : state) {
        parts.clear();
        heard.clear();
        const std::string run =
            "xargs -P 6 -n 8 " WEZ_BINARY_DIR "/tools/wez-recognize < " + folder + "/files.txt > " + listing;
        if (std::system(run.c_str()) != 0) return state.SkipWithError("wez-recognize failed");
        std::ifstream heard_lines(listing);
        for (std::string line; std::getline(heard_lines, line);) {
            auto tab = line.find('\t');
            const auto& said = set.at(line.substr(0, tab));
            heard.emplace_back(said, line.substr(tab + 1));
            parts[said.part].add(said, heard.back().second);
            if (said.text.empty())
                parts["none-" + said.part.substr(said.part.find('-') + 1)].add(said, heard.back().second);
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
    const auto tune = part_table(heard, "tune");
    std::fputs(tune.c_str(), stderr);
    std::ofstream(folder + "/tune.txt") << tune;
    std::ofstream(folder + "/held.txt") << part_table(heard, "held");
}
// What each file was heard as stays in build/voice-set/heard.tsv.
BENCHMARK(spoken_test_set)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// From the release to the transcript for each request of the spoken test set, one after the
// other, as dictation runs it: the median and the 90th percentile, in milliseconds, of requests
// of one word to whole alerts, said in every voice, speed and noise of the set.
void recognition_after_release_per_request(benchmark::State& state) {
    std::vector<std::vector<std::int16_t>> requests;
    for (const auto& [file, said] : made_spoken_set())
        if (!said.text.empty())
            if (auto samples = native::read_wav(file)) requests.push_back(std::move(*samples));
    if (requests.empty()) return state.SkipWithError("no requests in the spoken test set");
    // Milliseconds from the release to the transcript. The decoders load while the key is held,
    // once for the app's life: the first request, heard before the timing, loads them here.
    auto after_release = [](const std::vector<std::int16_t>& samples) {
        native::CommandRecognizer recognizer{std::string(native::sphinx_model)};
        feed(recognizer, samples);
        std::promise<std::string> done;
        auto transcript = done.get_future();
        const auto released = std::chrono::steady_clock::now();
        recognizer.end([&done](std::string text) { done.set_value(std::move(text)); });
        transcript.wait();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - released).count();
    };
    after_release(requests.front());
    std::vector<double> times;
    for (auto _ : state) {
        times.clear();
        for (const auto& samples : requests) times.push_back(after_release(samples));
    }
    std::ranges::sort(times);
    state.counters["requests"] = double(times.size());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["p90_ms"] = times[times.size() * 9 / 10];
}
BENCHMARK(recognition_after_release_per_request)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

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
