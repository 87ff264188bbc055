// Developer tool: the app's on-computer recogniser, as dictation runs it, over recorded
// utterances. For each 16 kHz mono WAV file it prints the file name, a tab and the transcript
// ("" when the recogniser heard no request). Exit status 1 when a file cannot be read.
//
// usage: wez-recognize FILE.wav...
#include <algorithm>
#include <cstdio>
#include <future>
#include <span>
#include "native/command_recognizer.h"
#include "native/wav.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: wez-recognize FILE.wav...\n");
        return 2;
    }
    if (!native::has_sphinx_model(std::string(native::sphinx_model))) {
        std::fprintf(stderr, "wez-recognize: no acoustic model at %s\n", std::string(native::sphinx_model).c_str());
        return 1;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        auto samples = native::read_wav(argv[i]);
        if (!samples) {
            std::fprintf(stderr, "wez-recognize: %s\n", samples.error().c_str());
            status = 1;
            continue;
        }
        // Fed in the microphone's buffers of 4096 frames, as a recording arrives.
        native::CommandRecognizer recognizer{std::string(native::sphinx_model)};
        std::span<const std::int16_t> audio(*samples);
        for (std::size_t at = 0; at < audio.size(); at += 4096)
            recognizer.feed(audio.subspan(at, std::min<std::size_t>(4096, audio.size() - at)));
        std::promise<std::string> heard;
        recognizer.end([&heard](std::string transcript) { heard.set_value(std::move(transcript)); });
        std::printf("%s\t%s\n", argv[i], heard.get_future().get().c_str());
        std::fflush(stdout);
    }
    return status;
}
