// Developer tool: the app's on-computer recogniser, as dictation runs it, over recorded
// utterances. For each 16 kHz mono WAV file it prints the file name, a tab and the transcript
// ("" when the recogniser heard no request). With --margins, each line goes on with how the
// request heard stands against the recogniser's limits, each measure with its margin (positive:
// inside the limit), or "no request heard". Exit status 1 when a file cannot be read.
//
// usage: wez-recognize [--margins] FILE.wav...
#include <algorithm>
#include <cstdio>
#include <future>
#include <span>
#include <string_view>
#include "native/command_recognizer.h"
#include "native/wav.h"

namespace {

// Fed in the microphone's buffers of 4096 frames, as a recording arrives.
std::string transcript_of(std::span<const std::int16_t> audio) {
    native::CommandRecognizer recognizer{std::string(native::sphinx_model)};
    for (std::size_t at = 0; at < audio.size(); at += 4096)
        recognizer.feed(audio.subspan(at, std::min<std::size_t>(4096, audio.size() - at)));
    std::promise<std::string> heard;
    recognizer.end([&heard](std::string transcript) { heard.set_value(std::move(transcript)); });
    return heard.get_future().get();
}

void print_margins(const char* file, std::span<const std::int16_t> audio) {
    const auto hearing = native::hear_command(audio, std::string(native::sphinx_model));
    const auto transcript = native::judged(hearing.request, hearing.phones, hearing.words);
    const auto m = native::margins_of(hearing.request, hearing.phones, hearing.words);
    if (!m) {
        std::printf("%s\t%s\tno request heard\n", file, transcript.c_str());
        return;
    }
    const auto& l = native::limits;
    const double word_limit = m->one_word ? l.word_gain_one_word : l.word_gain;
    const double phone_limit = m->one_word ? l.phone_gain_one_word : l.phone_gain;
    const double most_phones = m->one_word ? l.most_phones_one_word : l.most_phones;
    std::printf("%s\t%s\t%s\tword gain %.2f (%+.2f)\tphone gain %.2f (%+.2f)\tphones %.2f (%+.2f, %+.2f)\t%s\n", file,
                transcript.c_str(), m->one_word ? "one word" : "several words", m->word_gain, word_limit - m->word_gain,
                m->phone_gain, phone_limit - m->phone_gain, m->phone_ratio, m->phone_ratio - l.fewest_phones,
                most_phones - m->phone_ratio, m->decimals_confirmed ? "decimals heard" : "decimals not heard");
}

} // namespace

int main(int argc, char** argv) {
    const bool margins = argc > 1 && std::string_view(argv[1]) == "--margins";
    if (argc < 2 + int(margins)) {
        std::fprintf(stderr, "usage: wez-recognize [--margins] FILE.wav...\n");
        return 2;
    }
    if (!native::has_sphinx_model(std::string(native::sphinx_model))) {
        std::fprintf(stderr, "wez-recognize: no acoustic model at %s\n", std::string(native::sphinx_model).c_str());
        return 1;
    }
    int status = 0;
    for (int i = 1 + int(margins); i < argc; ++i) {
        auto samples = native::read_wav(argv[i]);
        if (!samples) {
            std::fprintf(stderr, "wez-recognize: %s\n", samples.error().c_str());
            status = 1;
            continue;
        }
        if (margins) print_margins(argv[i], *samples);
        else std::printf("%s\t%s\n", argv[i], transcript_of(*samples).c_str());
        std::fflush(stdout);
    }
    return status;
}
