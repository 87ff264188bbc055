#include "native/dictation.h"

#include <QCoreApplication>
#include <QDir>
#include <QMetaObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>
#include <cstdlib>
#include <optional>
#include <sys/stat.h>
#include <utility>
#include <vector>
#include "native/command_recognizer.h"
#include "native/event_queue.h"
#include "native/microphone.h"
#include "native/recording_indicator.h"
#include "native/voice_meter.h"
#include "native/wav.h"
#include "native/whisper_tool.h"

namespace native {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds longest_recording = 20s;
constexpr std::chrono::milliseconds transcription_limit = 15s;
constexpr std::chrono::milliseconds recognition_wait = 5s;
constexpr double shortest_press = 0.25; // seconds
constexpr std::uint64_t longest_recording_frames = wav_sample_rate * 20;

// The line whisper-cli prints when it has loaded the model on the backend this build has.
constexpr std::string_view backend_line = "CPU total size";

namespace message {
constexpr const char* not_prepared = "No pude preparar el dictado.";
constexpr const char* recorder_failed = "No pude abrir el micrófono. Revisá su conexión y el servidor de sonido.";
constexpr const char* no_recognizer = "Instalá pocketsphinx-en-us o poné un modelo de Whisper en ~/.cache/wez-pet.";
constexpr const char* no_input = "Verificá el micrófono en la configuración del sistema.";
constexpr const char* engine_failed = "No pude iniciar el micrófono.";
constexpr const char* not_understood = "No te entendí. Volvé a hablar.";
constexpr const char* too_short = "Mantené apretado mientras hablás y soltá al terminar.";
constexpr const char* too_early = "Esperá a ver «Te escucho…» antes de soltar.";
constexpr const char* no_audio = "No detecté audio. Acercate al micrófono y volvé a hablar.";
constexpr const char* tool_not_started = "No pude iniciar Whisper en esta computadora.";
constexpr const char* model_not_loaded = "Whisper no pudo cargar el modelo en esta computadora.";
constexpr const char* empty_transcript = "No te entendí. Mantené Hablar mientras hablás.";
constexpr const char* transcription_failed = "No pude transcribir el dictado. Volvé a intentar.";
constexpr const char* too_slow = "El dictado tardó demasiado. Volvé a intentar.";
} // namespace message

// One press of the key or the bar, from the press to its transcript or failure.
struct Dictation {
    std::uint64_t id = 0;
    double pressed = 0; // seams.seconds() at the press
    PetVoiceMeter meter;
    bool released = false;
    std::vector<std::filesystem::path> models; // in order of preference
    std::filesystem::path folder;              // empty until made
    std::unique_ptr<Microphone> microphone;    // from its start until audio stops
    bool capturing = false;                    // the microphone records
    float decibels = -160;                     // of the latest buffer
    std::optional<WavWriter> recording;        // the whisper-cli path
    std::uint64_t recorded_frames = 0;
    std::unique_ptr<CommandRecognizer> recognizer; // the on-computer path
    std::unique_ptr<WhisperJob> job;
    std::uint64_t job_number = 0; // tells a time-out of an earlier run from the current one
    std::unique_ptr<RecordingIndicator> indicator;
};

DictationSeams seams = default_dictation_seams();
std::unique_ptr<Dictation> dictation;
std::uint64_t last_id = 0;

void fail(std::uint64_t id, const char* text);
void succeed(std::uint64_t id, const std::string& transcript);
void finish(std::uint64_t id);

bool live(std::uint64_t id) { return dictation && dictation->id == id; }

// Posts to the main thread; from workers, and for steps the Part runs "on the main queue".
void on_main(std::function<void()> step) {
    if (auto* application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, std::move(step), Qt::QueuedConnection);
}

void queue_event(NativeEvent kind, const char* text = "") { pet_emit(static_cast<int>(kind), text, 0); }

std::filesystem::path home_folder() {
    const char* home = std::getenv("HOME");
    return home && *home ? std::filesystem::path(home) : std::filesystem::path(QDir::homePath().toStdString());
}

// Stops capture: the recording is completed on disk, the recogniser is told the audio ended.
void stop_audio(Dictation& d) {
    if (!d.microphone) return;
    d.microphone->stop();
    d.microphone.reset();
    if (!std::exchange(d.capturing, false)) return; // it never recorded: nothing was shown or heard
    if (d.recording) {
        if (auto done = d.recording->finish(); !done) std::fprintf(stderr, "Dictation: %s\n", done.error().c_str());
        d.recording.reset();
    }
    if (d.recognizer) {
        std::uint64_t id = d.id;
        d.recognizer->end([id](std::string hypothesis) {
            on_main([id, hypothesis = std::move(hypothesis)] {
                if (!live(id)) return;
                if (hypothesis.empty()) return fail(id, message::not_understood);
                succeed(id, hypothesis);
            });
        });
    }
    d.indicator.reset();
    queue_event(NativeEvent::AudioStopped);
}

// Every ending: capture, the tool, the recogniser and the folder go with the dictation.
void end_live() {
    auto ended = std::move(dictation);
    if (!ended) return;
    stop_audio(*ended);
    ended->job.reset();
    // The recogniser waits for the decoding it is running, if any: never on the main thread.
    if (ended->recognizer)
        QThreadPool::globalInstance()->start(
            [recognizer = std::shared_ptr<CommandRecognizer>(std::move(ended->recognizer))] {});
    if (!ended->folder.empty()) {
        std::error_code error;
        std::filesystem::remove_all(ended->folder, error);
        if (error) std::fprintf(stderr, "Dictation: cannot remove %s\n", ended->folder.c_str());
    }
}

void fail(std::uint64_t id, const char* text) {
    if (!live(id)) return; // a replaced or ended dictation says nothing
    end_live();
    queue_event(NativeEvent::Failure, text);
}

void succeed(std::uint64_t id, const std::string& transcript) {
    if (!live(id)) return;
    end_live();
    auto composed = QString::fromStdString(transcript).normalized(QString::NormalizationForm_C).toStdString();
    queue_event(NativeEvent::Transcript, composed.c_str());
}

void capture(std::uint64_t id, std::span<const std::int16_t> samples) {
    if (!live(id)) return;
    Dictation& d = *dictation;
    d.decibels = buffer_decibels(samples);
    if (d.recording) {
        // The recorder stops itself at 20 s; the timer then finishes the dictation.
        auto room = longest_recording_frames - d.recorded_frames;
        auto kept = samples.first(std::min<std::size_t>(samples.size(), room));
        if (!kept.empty() && d.recording->write(kept)) d.recorded_frames += kept.size();
    }
    if (d.recognizer) d.recognizer->feed(samples);
}

// Capture has begun: the user sees it, the core hears of it, and 20 s end it.
void listening(std::uint64_t id) {
    if (!live(id)) return;
    dictation->capturing = true;
    dictation->indicator = std::make_unique<RecordingIndicator>();
    queue_event(NativeEvent::ListeningStarted);
    seams.after(longest_recording, [id] { finish(id); });
}

// What the microphone tells dictation `id`; `not_started` is the message for an input that
// would not record. Without a sound server to talk to the user is sent to the server.
MicrophoneCalls microphone_calls(std::uint64_t id, const char* not_started) {
    return {
        .started = [id] { listening(id); },
        .heard = [id](std::span<const std::int16_t> samples) { capture(id, samples); },
        .failed =
            [id, not_started](MicrophoneFault fault) {
                fail(id, fault == MicrophoneFault::NoServer  ? message::recorder_failed
                         : fault == MicrophoneFault::NoInput ? message::no_input
                                                             : not_started);
            },
    };
}

bool make_folder(Dictation& d) {
    auto folder = seams.temporary / QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    if (::mkdir(folder.c_str(), 0700) != 0 || ::chmod(folder.c_str(), 0700) != 0) return false;
    d.folder = folder;
    return true;
}

void record_for_whisper(std::uint64_t id) {
    if (!live(id)) return;
    Dictation& d = *dictation;
    if (!make_folder(d)) return fail(id, message::not_prepared);
    auto microphone = seams.microphone();
    if (!microphone) return fail(id, message::no_input);
    auto recording = WavWriter::create(d.folder / "command.wav");
    if (!recording) {
        std::fprintf(stderr, "Dictation: %s\n", recording.error().c_str());
        return fail(id, message::recorder_failed);
    }
    d.recording = std::move(*recording);
    d.microphone = std::move(microphone);
    d.microphone->start(microphone_calls(id, message::recorder_failed));
}

void record_for_recognizer(std::uint64_t id) {
    if (!live(id)) return;
    Dictation& d = *dictation;
    if (!has_sphinx_model(seams.sphinx_model)) return fail(id, message::no_recognizer);
    auto microphone = seams.microphone();
    if (!microphone) return fail(id, message::no_input);
    d.recognizer = std::make_unique<CommandRecognizer>(seams.sphinx_model);
    d.decibels = -160;
    d.microphone = std::move(microphone);
    d.microphone->start(microphone_calls(id, message::engine_failed));
}

// Nothing is asked of the user here: recording needs no permission on this system. A release
// before the microphone records is heard as too early.
void authorize(std::uint64_t id) {
    dictation->models = whisper_model_files(seams.tool, home_folder());
    if (!dictation->models.empty()) on_main([id] { record_for_whisper(id); });
    else on_main([id] { record_for_recognizer(id); });
}

void transcribe(std::uint64_t id, std::size_t model) {
    Dictation& d = *dictation;
    auto recording = d.folder / "command.wav";
    std::uint64_t number = ++d.job_number;
    d.job = std::make_unique<WhisperJob>(seams.tool, whisper_arguments(d.models[model], recording), home_folder(),
                                         [id, model, number](WhisperOutcome outcome) {
                                             if (!live(id) || dictation->job_number != number) return;
                                             if (!outcome.started) return fail(id, message::tool_not_started);
                                             if (outcome.exit_code != 0 && model + 1 < dictation->models.size())
                                                 return transcribe(id, model + 1);
                                             if (outcome.errors.find(backend_line) == std::string::npos)
                                                 return fail(id, message::model_not_loaded);
                                             // A tool that loaded the model and then failed or crashed
                                             // says nothing of what the user said.
                                             if (outcome.exit_code != 0) return fail(id, message::transcription_failed);
                                             if (!outcome.output.empty()) return succeed(id, outcome.output);
                                             fail(id, message::empty_transcript);
                                         });
    seams.after(transcription_limit, [id, number] {
        if (live(id) && dictation->job && dictation->job_number == number) fail(id, message::too_slow);
    });
}

void finish(std::uint64_t id) {
    if (!live(id) || dictation->released) return;
    Dictation& d = *dictation;
    d.released = true;
    if (!d.capturing) return fail(id, message::too_early);
    if (d.recording) {
        // The press's own length: the sound server's samples may trail it.
        if (seams.seconds() - d.pressed < shortest_press) return fail(id, message::too_short);
        stop_audio(d);
        auto path = d.folder / "command.wav";
        QThreadPool::globalInstance()->start([id, path] {
            bool audible = has_audible_samples(path);
            on_main([id, audible] {
                if (!live(id)) return;
                if (audible) transcribe(id, 0);
                else fail(id, message::no_audio);
            });
        });
        return;
    }
    stop_audio(d);
    seams.after(recognition_wait, [id] { fail(id, message::not_understood); });
}

} // namespace

DictationSeams default_dictation_seams() {
    return DictationSeams{
        .tool = std::filesystem::path(whisper_tool),
        .temporary = std::filesystem::path(QDir::tempPath().toStdString()),
        .sphinx_model = std::filesystem::path(sphinx_model),
        .microphone = default_microphone,
        .after =
            [](std::chrono::milliseconds delay, std::function<void()> step) {
                QTimer::singleShot(delay, QCoreApplication::instance(), std::move(step));
            },
        .seconds =
            [] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); },
    };
}

void set_dictation_seams_for_testing(DictationSeams replacement) {
    cancel_dictation();
    seams = std::move(replacement);
}

void cancel_dictation() { end_live(); }

std::filesystem::path dictation_folder_for_testing() { return dictation ? dictation->folder : std::filesystem::path(); }

QWindow* indicator_for_testing() {
    return dictation && dictation->indicator ? dictation->indicator->window() : nullptr;
}

} // namespace native

extern "C" {

void pet_voice_listen(bool pressed) {
    using native::dictation;
    if (!pressed) {
        if (dictation) native::finish(dictation->id);
        return;
    }
    if (dictation && !dictation->released) return; // a repeated press while held
    native::end_live();
    dictation = std::make_unique<native::Dictation>();
    dictation->id = ++native::last_id;
    dictation->pressed = native::seams.seconds();
    native::authorize(dictation->id);
}

float pet_voice_level(void) {
    using native::dictation;
    if (!dictation || !dictation->microphone) return 0;
    return dictation->meter.update(dictation->decibels, native::seams.seconds());
}
}
