// Push-to-talk dictation: a press of the hot key or the voice bar starts recording one spoken
// command and the release ends it. The recording is transcribed by whisper-cli when the user
// has one of its models, else recognised on this computer against the app's own commands.
// Every outcome reaches the core through the native event queue: 1 recording started, 2 audio
// stopped, 3 the transcript, 4 a failure message. Main thread only.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

extern "C" {

// Called by the hot key and the voice bar with true when pressed and false when let go.
void pet_voice_listen(bool pressed);

// The live dictation's voice level, 0 to 1 (PetVoiceMeter), for the voice bar's strands; 0 while
// nothing records. Cheap: the voice bar reads it on every frame the strands are shown.
float pet_voice_level(void);
}

class QWindow;

namespace native {

class Microphone;

// What a dictation reaches outside itself. Tests replace these; the defaults are the real ones.
struct DictationSeams {
    std::filesystem::path tool;         // whisper-cli
    std::filesystem::path temporary;    // where each recording gets a folder of its own
    std::filesystem::path sphinx_model; // the acoustic model of on-computer recognition
    std::function<std::unique_ptr<Microphone>()> microphone;
    // Runs `step` on the main thread after `delay`.
    std::function<void(std::chrono::milliseconds delay, std::function<void()> step)> after;
    std::function<double()> seconds; // a monotonic clock, for the voice meter and a press's length
};

DictationSeams default_dictation_seams();
void set_dictation_seams_for_testing(DictationSeams);

// Ends the live dictation, if any, with nothing emitted; pet_voice_stop calls it.
void cancel_dictation();

// The recording folder of the live dictation ("" when it has none), for tests.
std::filesystem::path dictation_folder_for_testing();
// The "Te escucho…" window while it shows, else none; for tests.
QWindow* indicator_for_testing();

} // namespace native
