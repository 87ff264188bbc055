// Dictation end to end: the hot key held under a private X server while a private PulseAudio
// hears espeak-ng's Spanish through a 16 kHz pipe source, recognised on this computer.
#include "native/dictation.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>
#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include "tests/native/queued_events.h"
#include "tests/own_home.h"
// Xlib's macros last: they would clash with names above.
#include "tests/desktop/x_session.h"

namespace {

namespace fs = std::filesystem;

x_session::Session* session = nullptr;
fs::path sound_folder;
pid_t sound_server = 0;

struct Ending : testing::Environment {
    void TearDown() override {
        if (sound_server > 0) {
            ::kill(sound_server, SIGTERM);
            ::waitpid(sound_server, nullptr, 0);
        }
        if (!sound_folder.empty()) fs::remove_all(sound_folder);
        delete session;
    }
};
const auto* ending = testing::AddGlobalTestEnvironment(new Ending);

// A sound server of the test's own whose default input is a pipe the test writes to.
bool start_sound_server() {
    auto home = own_home("dictation-capture");
    sound_folder = home;
    ::setenv("PULSE_SERVER", ("unix:" + (home / "pulse.sock").string()).c_str(), 1);
    sound_server = ::fork();
    if (sound_server == 0) {
        ::setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        auto socket = "module-native-protocol-unix auth-anonymous=1 socket=" + (home / "pulse.sock").string();
        auto pipe = "module-pipe-source source_name=voice format=s16le rate=16000 channels=1 file=" + (home / "voice.fifo").string();
        ::execlp("pulseaudio", "pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--use-pid-file=no",
                 ("--load=" + socket).c_str(), ("--load=" + pipe).c_str(), "--load=module-null-sink", nullptr);
        ::_exit(127);
    }
    for (int i = 0; i < 100 && !fs::exists(home / "pulse.sock"); ++i) QThread::msleep(50);
    return std::system("pactl set-default-source voice") == 0;
}

void start_application(bool with_sound) {
    static int argc = 1;
    static char name[] = "dictation_capture_test";
    static char* argv[] = {name, nullptr};
    if (session) return;
    if (with_sound) ASSERT_TRUE(start_sound_server());
    else ::setenv("PULSE_SERVER", "unix:/nonexistent/pulse.sock", 1);
    session = new x_session::Session{640, 480};
    setenv("DISPLAY", session->display_name().c_str(), 1);
    qputenv("QT_QPA_PLATFORM", "xcb");
    new QGuiApplication(argc, argv);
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

std::string speech(const std::string& text) {
    std::string command = "espeak-ng -v es -s 150 --stdout '" + text +
                          "' | sox -q -t wav - -t raw -r 16000 -c 1 -b 16 -e signed - pad 0.3 0.5";
    std::string bytes;
    if (FILE* out = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, out)) bytes.append(buffer, n);
        ::pclose(out);
    }
    return bytes;
}

TEST(DictationCapture, TheHeldKeyRecordsTheMicrophoneAndTheCommandIsRecognised) {
    start_application(true);
    ::setenv("HOME", sound_folder.c_str(), 1); // no whisper model there
    // The pipe source reads only while a writer holds the pipe open; silence keeps it fed.
    std::atomic<const std::string*> saying{nullptr};
    std::atomic<bool> stop{false};
    std::jthread feeder([&] {
        int pipe = ::open((sound_folder / "voice.fifo").c_str(), O_WRONLY);
        if (pipe < 0) return;
        const std::string silence(3200, '\0'); // 100 ms
        while (!stop) {
            // The speech in one write: a busy machine that paused the writer mid-word would
            // leave gaps in it.
            if (const std::string* said = saying.exchange(nullptr))
                if (::write(pipe, said->data(), said->size()) < 0) break;
            if (::write(pipe, silence.data(), silence.size()) < 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ::close(pipe);
    });

    pet_voice_start();
    for (std::string said : {"abrí mi lista", "pausa"}) {
        SCOPED_TRACE(said);
        std::vector<Popped> events;
        auto sound = speech(said);
        ASSERT_FALSE(sound.empty());
        session->xdotool("keydown ctrl+alt+space");
        pump_until(events, 1);
        ASSERT_EQ(events, (std::vector<Popped>{{1, "", 0}}));
        saying = &sound;
        pump_for(events, std::chrono::milliseconds(sound.size() / 32 + 400)); // the time it takes to say
        session->xdotool("keyup space");
        session->xdotool("keyup ctrl+alt");
        pump_until(events, 3);
        EXPECT_EQ(events, (std::vector<Popped>{{1, "", 0}, {2, "", 0}, {3, said == "pausa" ? "pausa" : "abri mi lista", 0}}));
    }
    pet_voice_stop();
    stop = true;
}

TEST(DictationCapture, WithoutASoundServerTheMicrophoneIsToBeChecked) {
    start_application(false);
    ::setenv("HOME", own_home("dictation-nosound").c_str(), 1);
    pet_voice_start();
    std::vector<Popped> events;
    session->xdotool("keydown ctrl+alt+space");
    pump_until(events, 4);
    session->xdotool("keyup ctrl+alt+space");
    EXPECT_EQ(events, (std::vector<Popped>{{4, "Verificá el micrófono en la configuración del sistema.", 0}}));
    pet_voice_stop();
}

} // namespace
