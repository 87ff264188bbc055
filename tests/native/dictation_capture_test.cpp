// Dictation end to end: the hot key held under a private X server while a private PulseAudio
// hears espeak-ng's Spanish through a 16 kHz pipe source, recognised on this computer; and
// presses of the voice bar's length recorded for a stand-in of whisper-cli.
#include "native/dictation.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include "src/speech.h"
#include "tests/native/private_sound.h"
#include "tests/native/queued_events.h"
#include "tests/own_home.h"
// Xlib's macros last: they would clash with names above.
#include "tests/native/own_x_server.h"

namespace {

namespace fs = std::filesystem;

x_session::Session* session = nullptr;
fs::path sound_folder;
PrivateSound* sound = nullptr;

// The sound server ends first: Google Test ends environments in the reverse order of their
// making, and the X server's was made with its header.
struct Ending : testing::Environment {
    void TearDown() override {
        delete sound;
        if (!sound_folder.empty()) fs::remove_all(sound_folder);
    }
};
const auto* ending = testing::AddGlobalTestEnvironment(new Ending);

// A process makes its application once, with a sound server or without one. ctest runs each
// case in a process of its own; in a whole run the case that needs the other choice skips.
constexpr const char* needs_own_process = "the application is made once per process: run the case alone";
bool started_otherwise(bool with_sound) { return session && (sound != nullptr) != with_sound; }

void start_application(bool with_sound) {
    if (session) return;
    if (with_sound) {
        sound_folder = own_home("dictation-capture");
        sound = new PrivateSound(sound_folder);
        ASSERT_TRUE(sound->ready());
    } else ::setenv("PULSE_SERVER", "unix:/nonexistent/pulse.sock", 1);
    session = &own_x_server::start("dictation_capture_test", 640, 480);
    new QGuiApplication(own_x_server::argc, own_x_server::argv);
}

std::vector<Popped> pump_until(std::vector<Popped>& events, int kind) {
    for (int i = 0; i < 1500; ++i) {
        XSync(session->display(), False);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        for (auto& event : drain()) events.push_back(event);
        for (const auto& event : events)
            if (event.kind == kind || event.kind == 4) return events;
        QThread::msleep(10);
    }
    ADD_FAILURE() << "no event of kind " << kind;
    return events;
}

void pump_for(std::vector<Popped>& events, std::chrono::milliseconds span) {
    for (auto until = std::chrono::steady_clock::now() + span; std::chrono::steady_clock::now() < until;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        for (auto& event : drain()) events.push_back(event);
        QThread::msleep(10);
    }
}

TEST(DictationCapture, TheHeldKeyRecordsTheMicrophoneAndTheCommandIsRecognised) {
    if (started_otherwise(true)) GTEST_SKIP() << needs_own_process;
    start_application(true);
    ::setenv("HOME", sound_folder.c_str(), 1); // no whisper model there
    pet_voice_start();
    for (std::string said : {"abrí mi lista", "pausa"}) {
        SCOPED_TRACE(said);
        std::vector<Popped> events;
        const auto samples = PrivateSound::speech(said);
        ASSERT_FALSE(samples.empty());
        session->xdotool("keydown ctrl+alt+space");
        pump_until(events, 1);
        ASSERT_EQ(events, (std::vector<Popped>{{1, "", 0}}));
        sound->play(samples);
        pump_for(events, PrivateSound::duration(samples) + std::chrono::milliseconds(400)); // the time it takes to say
        session->xdotool("keyup space");
        session->xdotool("keyup ctrl+alt");
        pump_until(events, 3);
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ((std::vector<Popped>{events[0], events[1]}), (std::vector<Popped>{{1, "", 0}, {2, "", 0}}));
        EXPECT_EQ(events[2].kind, 3);
        // Either form of a command word ("pausa", "pausar") is the command said.
        EXPECT_EQ(speech::parse(events[2].text), speech::parse(said)) << events[2].text;
    }
    pet_voice_stop();
}

// Holds the press for `length` while the application runs, the way the voice bar does, and
// gives how long it was held.
double hold(std::vector<Popped>& events, std::chrono::duration<double> length) {
    const auto pressed = std::chrono::steady_clock::now();
    pet_voice_listen(true);
    for (auto now = pressed; now - pressed < length; now = std::chrono::steady_clock::now()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        for (auto& event : drain()) events.push_back(event);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(length - (now - pressed));
        QThread::msleep(std::clamp<long>(left.count(), 0, 5));
    }
    const std::chrono::duration<double> held = std::chrono::steady_clock::now() - pressed;
    pet_voice_listen(false);
    return held.count();
}

TEST(DictationCapture, PressesAreRecordedAsLongAsTheyWereHeldAndATapIsRefused) {
    if (started_otherwise(true)) GTEST_SKIP() << needs_own_process;
    start_application(true);
    sound->hum();
    const fs::path home = sound_folder / "whisper-home", tool = home / "bin" / "whisper-cli",
                   lengths = home / "lengths";
    fs::create_directories(home / ".cache" / "wez-pet");
    fs::create_directories(tool.parent_path());
    std::ofstream(home / ".cache" / "wez-pet" / "ggml-small-q5_1.bin") << "model";
    // Notes the recording's length in bytes; says it ran on the processor, then the command.
    std::ofstream(tool) << "#!/bin/sh\nstat -c %s \"$4\" >> '" << lengths.string() << "'\n"
                        << "echo 'whisper_model_load:      CPU total size =    77.11 MB' >&2\necho pausa\n";
    fs::permissions(tool, fs::perms::owner_all);
    ::setenv("HOME", home.c_str(), 1);
    auto seams = native::default_dictation_seams();
    seams.tool = tool;
    native::set_dictation_seams_for_testing(seams);
    pet_voice_start();

    constexpr double presses[] = {0.3, 0.5, 1.0, 1.5, 3.0};
    for (double length : presses) {
        SCOPED_TRACE(testing::Message() << length << " s");
        std::vector<Popped> events;
        const double held = hold(events, std::chrono::duration<double>(length));
        pump_until(events, 3);
        ASSERT_EQ(events, (std::vector<Popped>{{1, "", 0}, {2, "", 0}, {3, "pausa", 0}}));
        std::ifstream logged(lengths);
        std::string bytes;
        for (std::string line; std::getline(logged, line);) bytes = line;
        const double recorded = double(std::stoul(bytes) - 44) / (16000 * 2);
        EXPECT_NEAR(recorded, held, 0.25) << "recorded " << recorded << " s of a " << held << " s press";
    }
    fs::remove(lengths);
    std::vector<Popped> events;
    const double held = hold(events, std::chrono::milliseconds(200));
    ASSERT_LT(held, 0.25);
    pump_for(events, std::chrono::milliseconds(300));
    EXPECT_EQ(events, (std::vector<Popped>{
                          {1, "", 0}, {2, "", 0}, {4, "Mantené apretado mientras hablás y soltá al terminar.", 0}}));
    EXPECT_FALSE(fs::exists(lengths)) << "the tool never ran";
    pet_voice_stop();
    native::set_dictation_seams_for_testing(native::default_dictation_seams());
}

TEST(DictationCapture, WithoutASoundServerTheSoundServerIsToBeChecked) {
    if (started_otherwise(false)) GTEST_SKIP() << needs_own_process;
    start_application(false);
    ::setenv("HOME", own_home("dictation-nosound").c_str(), 1);
    pet_voice_start();
    std::vector<Popped> events;
    session->xdotool("keydown ctrl+alt+space");
    pump_until(events, 4);
    session->xdotool("keyup ctrl+alt+space");
    EXPECT_EQ(events,
              (std::vector<Popped>{{4, "No pude abrir el micrófono. Revisá su conexión y el servidor de sonido.", 0}}));
    pet_voice_stop();
}

} // namespace
