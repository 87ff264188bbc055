/*
 * Drives voice dictation through pet_voice_start, pet_voice_listen and pet_voice_stop, and
 * compares the events it queues with the outcome expected. The fixture swaps the microphone, the
 * delayed steps and the seconds clock for doubles before voice starts, so no limit passes until a
 * test moves time on. A typical test presses, feeds samples to the listening microphone, releases,
 * then turns the Qt event loop until a transcript or failure arrives. A shell script usually takes
 * the place of whisper-cli and leaves its arguments, environment and recording in a folder that
 * the test reads back. The last tests use real programs instead: synthesised speech, the built-in
 * recogniser, the installed tool and the sound server's microphone.
 */
#include "native/dictation.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include "native/microphone.h"
#include "native/whisper_tool.h"
#include "src/speech.h"
#include "tests/native/queued_events.h"
#include "tests/own_home.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Makes the process's one Qt application. Qt keeps references to argc and argv for as long as the
// application lives, so they are static; the object is never deleted and serves each later test.
void start_application() {
    static int argc = 1;
    static char name[] = "dictation_test";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance()) return;
    // Qt picks its platform plugin while the application is constructed, so this has to come
    // first. Offscreen lets the windows work without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(argc, argv);
}

// A microphone the test speaks into; the last one started is the one that hears. It answers
// from the event loop, as the sound server's answer comes.
struct FakeMicrophone final : native::Microphone {
    // Points into the `calls` of a living microphone, so it must be cleared before that microphone
    // goes; stop() and the destructor see to that.
    static inline native::SampleSink* listening = nullptr;
    static inline std::optional<native::MicrophoneFault> refuses;
    native::MicrophoneCalls calls;
    QObject answers; // what it posted goes with it
    void start(native::MicrophoneCalls c) override {
        calls = std::move(c);
        // `answers` is the timer's context object: if the microphone is destroyed before the loop
        // turns, Qt drops the callback and `this` is never used after its end. `refuses` is read
        // when the timer fires, not when start() is called.
        QTimer::singleShot(0, &answers, [this] {
            if (refuses) {
                // The callback lives inside `calls`, which is destroyed along with the microphone,
                // so a copy has to be the one that runs.
                auto failed = calls.failed; // failing drops this microphone
                return failed(*refuses);
            }
            // Set before started() is called, so whoever learns that recording has begun can speak
            // at once.
            listening = &calls.heard;
            calls.started();
        });
    }
    void stop() override {
        // Clears the pointer only if it is still this microphone's own. Otherwise an old
        // microphone destroyed after a new one has started would silence the new one.
        if (listening == &calls.heard) listening = nullptr;
    }
    ~FakeMicrophone() override { stop(); }
};

// A 440 Hz sine at 16000 samples a second. One second gives 16000 samples, and the usual amplitude
// of 0.3 peaks near 9830 out of 32767.
std::vector<std::int16_t> tone(double seconds, double amplitude = 0.3) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * 16000));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(amplitude * 32767 * std::sin(2 * M_PI * 440 * double(i) / 16000));
    return samples;
}

// Timers that fire only when the test moves the clock on.
struct SteppedClock {
    std::chrono::milliseconds now{0};
    // Keyed by the moment each step is due. A multimap keeps steps with equal keys in the order
    // they were added, so two due together run first come, first served.
    std::multimap<std::chrono::milliseconds, std::function<void()>> pending;
    // Runs what falls due up to and including the new time, earliest first. A step may schedule
    // another, and that one also runs in this call if it is due by `until`.
    void advance(std::chrono::milliseconds by) {
        auto until = now + by;
        while (!pending.empty() && pending.begin()->first <= until) {
            // The step is taken out of the map before it is called, so it can add to `pending`
            // freely and its function stays alive while it runs.
            auto node = pending.extract(pending.begin());
            // The clock stands at the step's own due time while it runs, so a delay it asks for
            // counts from there: a step at 20 s that asks for 15 s lands at 35 s, even inside a
            // longer advance.
            now = node.key();
            node.mapped()();
        }
        now = until;
    }
};

// Reads bytes unchanged, zero bytes included. A file that cannot be opened gives an empty string,
// so a missing file shows up as a failed comparison.
std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A separator at the very end adds no empty part, which suits lists where each item is closed by a
// zero byte: "a\0b\0" gives two parts. Empty text gives none.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

// The fake tool prints this to standard error when it should pass for one that loaded its model on
// the processor. Without it, even a clean exit with text is expected to fail.
constexpr const char* cpu_line = "whisper_model_load:      CPU total size =    77.11 MB";

struct Dictation : testing::Test {
    fs::path home, temporary, tool, runs;
    SteppedClock clock;
    // A second clock, apart from `clock`: speak() and the level test move this one, while `clock`
    // moves only through advance(). Neither follows the other.
    double seconds = 100;
    // Gathers what has been drained since the test began or last cleared it. Waiting looks through
    // the whole list, so a test that dictates twice clears it in between.
    std::vector<Popped> events;

    void SetUp() override {
        start_application();
        home = own_home("dictation-test");
        temporary = home / "tmp";
        runs = home / "runs";
        tool = home / "bin" / "whisper-cli";
        fs::create_directories(temporary);
        fs::create_directories(runs);
        fs::create_directories(tool.parent_path());
        // This is static and outlives a test, so a refusal left by an earlier one would fail the
        // next press.
        FakeMicrophone::refuses.reset();
        // Starting from the defaults keeps the seams that are not replaced below, such as the
        // recogniser's model folder, at their normal values.
        native::DictationSeams seams = native::default_dictation_seams();
        seams.tool = tool;
        seams.temporary = temporary;
        seams.microphone = [] { return std::make_unique<FakeMicrophone>(); };
        // Steps are only stored here. They hold the fixture's `this` through the seam, which is
        // why TearDown puts the defaults back before the fixture goes.
        seams.after = [this](std::chrono::milliseconds delay, std::function<void()> step) {
            clock.pending.emplace(clock.now + delay, std::move(step));
        };
        seams.seconds = [this] { return seconds; };
        native::set_dictation_seams_for_testing(std::move(seams));
        pet_voice_start();
    }

    void TearDown() override {
        // Voice stops while the fixture's seams are still in place, and the folder is removed
        // last, once the dictation has let go of its recording.
        pet_voice_stop();
        native::set_dictation_seams_for_testing(native::default_dictation_seams());
        fs::remove_all(home);
    }

    // The files hold just the word "model". That is enough for the fake tool, which never opens
    // them.
    void add_models(std::initializer_list<std::string_view> names) {
        fs::create_directories(home / ".cache" / "wez-pet");
        for (auto name : names) std::ofstream(home / ".cache" / "wez-pet" / name) << "model";
    }

    // A stand-in for whisper-cli that notes how it was run, then does what `body` says.
    void fake_tool(const std::string& body) {
        // Each run takes the next number by counting the argument files already there, so the
        // first writes args.1 and the second args.2. The fourth argument is the recording, copied
        // because its folder is removed after the dictation. The shell's process number stays the
        // same through an exec, so with a body of "exec sleep 60" the pid file names the sleep
        // itself.
        std::ofstream(tool) << "#!/bin/sh\n"
                            << "runs='" << runs.string() << "'\n"
                            << "n=$(ls \"$runs\" | grep -c '^args') ; n=$((n + 1))\n"
                            << "printf '%s\\0' \"$@\" > \"$runs/args.$n\"\n"
                            << "cat /proc/$$/environ > \"$runs/env.$n\"\n"
                            << "readlink /proc/$$/fd/0 > \"$runs/stdin.$n\"\n"
                            << "cp \"$4\" \"$runs/wav.$n\"\n"
                            << "echo $$ > \"$runs/pid.$n\"\n"
                            << body << "\n";
        fs::permissions(tool, fs::perms::owner_all);
    }

    // Speaking takes the time it lasts on the dictation's clock.
    void speak(const std::vector<std::int16_t>& samples) {
        ASSERT_NE(FakeMicrophone::listening, nullptr) << "nothing is recording";
        // In buffers of 100 ms, as a sound server delivers them.
        for (std::size_t at = 0; at < samples.size(); at += 1600)
            (*FakeMicrophone::listening)(
                std::span(samples).subspan(at, std::min<std::size_t>(1600, samples.size() - at)));
        // The clock moves once the buffers have been delivered, so it is the release that follows
        // which sees the key held for the whole length.
        seconds += double(samples.size()) / 16000;
    }

    int runs_made() const {
        int count = 0;
        // The argument file is the first thing the script writes, so a run counts from its start
        // and not from its end.
        for (const auto& entry : fs::directory_iterator(runs))
            count += entry.path().filename().string().starts_with("args");
        return count;
    }

    // Runs the event loop until an event of one of these kinds arrives (10 s at most).
    void pump_until(std::initializer_list<int> kinds, int hundredths = 1000) {
        for (int i = 0; i < hundredths; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            for (auto& event : drain()) events.push_back(event);
            // The search covers events from earlier waits too. An old event of an awaited kind
            // ends the wait at once, hence the clearing between dictations.
            for (const auto& event : events)
                if (std::find(kinds.begin(), kinds.end(), event.kind) != kinds.end()) return;
            QThread::msleep(10);
        }
        // This records a failure but does not stop the test, which carries on with the events it
        // has.
        ADD_FAILURE() << "no event of the awaited kinds";
    }

    void settle() {
        // Twenty rounds with a 5 ms sleep give the loop at least 100 ms. It serves where the point
        // is that nothing more happens, so there is no event to wait for.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(5);
        }
        for (auto& event : drain()) events.push_back(event);
    }

    void press() {
        pet_voice_listen(true);
        // Kind 1 says recording has begun and kind 4 is a failure, such as a refused microphone.
        // Either one settles the press.
        pump_until({1, 4});
    }

    // A press, a spoken command, the release, and the outcome.
    void dictate(const std::vector<std::int16_t>& samples) {
        press();
        speak(samples);
        pet_voice_listen(false);
        pump_until({3, 4});
    }

    // Needs at least one event, as back() on an empty list is undefined. The result is a list so
    // that it compares with the expected one directly.
    std::vector<Popped> ending() const { return {events.back()}; }
};

Popped transcript(std::string text) { return {3, std::move(text), 0}; }

Popped failure(std::string text) { return {4, std::move(text), 0}; }

TEST_F(Dictation, RunsTheToolWithItsArgumentsOnlyHomeAndPathAndNoInput) {
    add_models({"ggml-small-q5_1.bin"});
    // The octal bytes 314 201 are the UTF-8 form of a combining acute accent placed after a plain
    // i. The expected text has the single character U+00ED instead, so the test covers composing
    // as well as trimming.
    fake_tool(std::string("echo '") + cpu_line + "' >&2; printf '  abri\\314\\201 mi lista \\n'");
    dictate(tone(1));
    ASSERT_EQ(events, (std::vector<Popped>{{1, "", 0}, {2, "", 0}, transcript("abr\u00ed mi lista")}))
        << "the transcript is trimmed and composed";

    // Split at zero bytes because some arguments contain spaces, the prompt among them.
    auto arguments = split(read_file(runs / "args.1"), '\0');
    auto model = (home / ".cache/wez-pet/ggml-small-q5_1.bin").string();
    ASSERT_EQ(arguments.size(), 21u);
    EXPECT_EQ(arguments[1], model);
    EXPECT_TRUE(arguments[3].starts_with(temporary.string() + "/")) << arguments[3];
    EXPECT_TRUE(arguments[3].ends_with("/command.wav")) << arguments[3];
    // The two paths change with the test's home and the recording's folder, so they are checked
    // above and replaced by fixed words before the whole list is compared.
    arguments[1] = "MODEL";
    arguments[3] = "RECORDING";
    const std::string prompt = "Lumo, avisame cuando SPY llegue a un precio en d\u00f3lares. "
                               "Creame una alerta si BTC sube o baja en pesos. "
                               "Avisame si el CEDEAR de Apple sube. ETF, QQQ, AAPL, NVDA, MELI, "
                               "GGAL, YPF, Bitcoin, Ethereum, ETH, Solana, USDC y Mercado Libre.";
    const std::vector<std::string> expected{"-m",    "MODEL",    "-f",  "RECORDING", "-l",  "es",
                                            "-dev",  "0",        "-fa", "-nt",       "-nf", "-t",
                                            "4",     "-bs",      "5",   "-bo",       "5",   "--suppress-regex",
                                            " ?[$]", "--prompt", prompt};
    EXPECT_EQ(arguments, expected);
    // The comparison is exact, so any other variable of the test process, such as the
    // QT_QPA_PLATFORM set at the start, would make it fail if passed on.
    EXPECT_EQ(split(read_file(runs / "env.1"), '\0'),
              (std::vector<std::string>{"HOME=" + home.string(), "PATH=/usr/bin:/bin"}));
    EXPECT_EQ(read_file(runs / "stdin.1"), "/dev/null\n");
}

TEST_F(Dictation, TheRecordingIsA16KilohertzMonoWaveOfWhatWasSaid) {
    add_models({"ggml-small-q5_1.bin"});
    fake_tool(std::string("echo '") + cpu_line + "' >&2; echo pausa");
    auto said = tone(1.5);
    dictate(said);
    ASSERT_EQ(ending(), (std::vector<Popped>{transcript("pausa")}));
    auto wav = read_file(runs / "wav.1");
    // The header is 44 bytes and each sample takes two: 1.5 s is 24000 samples, so the file has
    // 48044 bytes.
    ASSERT_EQ(wav.size(), 44 + said.size() * 2);
    auto u32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        // Copying the bytes avoids a misaligned read. The value comes out in the machine's own
        // byte order, so these checks expect a little-endian machine.
        std::memcpy(&v, wav.data() + at, 4);
        return v;
    };
    auto u16 = [&](std::size_t at) {
        std::uint16_t v = 0;
        std::memcpy(&v, wav.data() + at, 2);
        return v;
    };
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own first eight bytes, here 48036.
    EXPECT_EQ(u32(4), wav.size() - 8);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32(16), 16u);
    EXPECT_EQ(u16(20), 1u) << "integer PCM";
    EXPECT_EQ(u16(22), 1u) << "mono";
    EXPECT_EQ(u32(24), 16000u);
    // Bytes a second: 16000 samples of two bytes on one channel. The next two fields are the bytes
    // in a frame and the bits in a sample.
    EXPECT_EQ(u32(28), 32000u);
    EXPECT_EQ(u16(32), 2u);
    EXPECT_EQ(u16(34), 16u);
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(u32(40), said.size() * 2);
    EXPECT_EQ(std::memcmp(wav.data() + 44, said.data(), said.size() * 2), 0) << "the samples as spoken, little-endian";
}

struct OutcomeCase {
    std::string_view name;
    std::string body;
    Popped expected;
};

TEST_F(Dictation, TheToolsExitErrorsAndOutputDecideTheOutcome) {
    const std::string cpu = std::string("echo '") + cpu_line + "' >&2; ";
    // Text on standard output counts only if the backend line was seen and the exit was clean;
    // "failed last model" and "killed" both print "pausa" and still fail. The megabyte case writes
    // more than a pipe normally holds, so the tool would block for good if its errors were not
    // read while it runs.
    const OutcomeCase cases[] = {
        {"transcript", cpu + "echo 'agregá NVDA'", transcript("agregá NVDA")},
        {"no backend line", "echo 'agregá NVDA'", failure("Whisper no pudo cargar el modelo en esta computadora.")},
        {"a Metal backend is no backend here", "echo 'using MTL0 backend' >&2; echo hola",
         failure("Whisper no pudo cargar el modelo en esta computadora.")},
        {"empty output", cpu + "printf ' \\n\\n'", failure("No te entendí. Mantené Hablar mientras hablás.")},
        {"failed last model", cpu + "echo pausa; exit 2", failure("No pude transcribir el dictado. Volvé a intentar.")},
        {"failed without the backend", "echo 'error: failed to open' >&2; exit 1",
         failure("Whisper no pudo cargar el modelo en esta computadora.")},
        {"killed", cpu + "echo pausa; kill -9 $$", failure("No pude transcribir el dictado. Volvé a intentar.")},
        {"aborted after loading the model", cpu + "kill -ABRT $$",
         failure("No pude transcribir el dictado. Volvé a intentar.")},
        {"a megabyte of diagnostics first",
         "head -c 1048576 /dev/zero | tr '\\0' x >&2; " + cpu + "echo 'mostrá mi lista'",
         transcript("mostrá mi lista")},
    };
    add_models({"ggml-small-q5_1.bin"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the kind 3 or 4 of the previous case would end the next wait before its
        // tool had run.
        events.clear();
        fake_tool(c.body);
        dictate(tone(1));
        EXPECT_EQ(events.front().kind, 1);
        EXPECT_EQ(ending(), (std::vector<Popped>{c.expected}));
        EXPECT_TRUE(native::dictation_folder_for_testing().empty());
        EXPECT_TRUE(fs::is_empty(temporary)) << "the recording's folder is gone";
    }
}

TEST_F(Dictation, AFailingModelGivesWayToTheNextOne) {
    add_models({"ggml-large-v3-turbo-q5_0.bin", "ggml-small-q5_1.bin"});
    // The second argument is the model's path, so one script plays both models: the turbo one
    // exits with 3 before printing the backend line, and the other succeeds.
    fake_tool(std::string("case \"$2\" in *turbo*) echo 'out of memory' >&2; exit 3;; esac; echo '") + cpu_line +
              "' >&2; echo 'pausa'");
    dictate(tone(1));
    EXPECT_EQ(ending(), (std::vector<Popped>{transcript("pausa")}));
    ASSERT_EQ(runs_made(), 2);
    EXPECT_EQ(split(read_file(runs / "args.1"), '\0')[1],
              (home / ".cache/wez-pet/ggml-large-v3-turbo-q5_0.bin").string());
    EXPECT_EQ(split(read_file(runs / "args.2"), '\0')[1], (home / ".cache/wez-pet/ggml-small-q5_1.bin").string());
}

TEST_F(Dictation, ATranscriptionPastFifteenSecondsIsStoppedAndSaidSo) {
    add_models({"ggml-small-q5_1.bin"});
    // With exec the shell becomes the sleep, so stopping that one process leaves no child behind.
    fake_tool("exec sleep 60");
    press();
    speak(tone(1));
    pet_voice_listen(false);
    // The real process needs real time to start, while the dictation's own limit stands still
    // until the clock is advanced below.
    for (int i = 0; i < 500 && runs_made() == 0; ++i) settle();
    ASSERT_EQ(runs_made(), 1);
    // 14.9 s and then 0.1 s bring the clock to exactly 15 s. A step due at that very moment runs,
    // so this pins the limit from both sides.
    clock.advance(14'900ms);
    settle();
    EXPECT_EQ(events.back().kind, 2) << "still transcribing";
    clock.advance(100ms);
    settle();
    EXPECT_EQ(ending(), (std::vector<Popped>{failure("El dictado tardó demasiado. Volvé a intentar.")}));
    pid_t tool_pid = std::stoi(read_file(runs / "pid.1"));
    // Signal 0 only asks whether the process exists. A dead child that has not been waited for
    // still exists, so this also shows that it was collected.
    EXPECT_NE(::kill(tool_pid, 0), 0) << "the tool was stopped";
    EXPECT_TRUE(fs::is_empty(temporary));
}

TEST_F(Dictation, AToolThatCannotStartIsSaidSo) {
    add_models({"ggml-small-q5_1.bin"});
    // The file exists and is executable, but the system cannot run it without its interpreter. The
    // tool is therefore found and fails at its start, unlike a missing tool, which hands the work
    // to the recogniser.
    std::ofstream(tool) << "#!/nonexistent/interpreter\n";
    fs::permissions(tool, fs::perms::owner_all);
    dictate(tone(1));
    EXPECT_EQ(ending(), (std::vector<Popped>{failure("No pude iniciar Whisper en esta computadora.")}));
    EXPECT_TRUE(fs::is_empty(temporary));
}

TEST_F(Dictation, ShortSilentAndEarlyReleasesNeverReachTheTool) {
    add_models({"ggml-small-q5_1.bin"});
    fake_tool(std::string("echo '") + cpu_line + "' >&2; echo pausa");
    struct Case {
        std::string_view name;
        std::vector<std::int16_t> said;
        std::string message;
    };
    // The murmur's peak is 0.0014 of full scale, about 46 out of 32767. A sine's effective level
    // is its peak divided by the square root of two, which gives about -60 dB.
    const Case cases[] = {
        {"a tap", tone(0.2), "Mantené apretado mientras hablás y soltá al terminar."},
        {"silence", std::vector<std::int16_t>(16000), "No detecté audio. Acercate al micrófono y volvé a hablar."},
        {"a murmur at -60 dB", tone(1, 0.0014), "No detecté audio. Acercate al micrófono y volvé a hablar."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        dictate(c.said);
        EXPECT_EQ(ending(), (std::vector<Popped>{failure(c.message)}));
        EXPECT_TRUE(fs::is_empty(temporary));
    }
    events.clear();
    pet_voice_listen(true);
    // The microphone answers from the event loop, which has not turned between these two calls, so
    // the release comes before recording has begun.
    pet_voice_listen(false); // before recording could start
    settle();
    EXPECT_EQ(events, (std::vector<Popped>{failure("Esperá a ver «Te escucho…» antes de soltar.")}));
    // Counts over the whole test: none of the four attempts may have started the tool.
    EXPECT_EQ(runs_made(), 0);
    EXPECT_TRUE(fs::is_empty(temporary));
}

TEST_F(Dictation, RecordingEndsByItselfAfterTwentySecondsAndKeepsThem) {
    add_models({"ggml-small-q5_1.bin"});
    fake_tool(std::string("echo '") + cpu_line + "' >&2; echo pausa");
    press();
    auto folder = native::dictation_folder_for_testing();
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    speak(tone(25)); // the sound server delivers faster than real time here
    // The recording's end runs with the clock at 20 s, so a 15 s transcription limit set from
    // there falls at 35 s and is not reached by this advance.
    clock.advance(20s);
    pump_until({3, 4});
    EXPECT_EQ(ending(), (std::vector<Popped>{transcript("pausa")}));
    // Of the 25 s delivered, 20 s are kept: 320000 samples, or 640000 bytes after the header.
    EXPECT_EQ(read_file(runs / "wav.1").size(), 44u + 20 * 16000 * 2);
    pet_voice_listen(false); // the key comes up later: nothing more
    settle();
    EXPECT_EQ(ending(), (std::vector<Popped>{transcript("pausa")}));
}

TEST_F(Dictation, APressWhileHeldIsIgnoredAndAPressWhileTranscribingStartsOver) {
    add_models({"ggml-small-q5_1.bin"});
    fake_tool("exec sleep 60");
    press();
    auto first = native::dictation_folder_for_testing();
    pet_voice_listen(true);
    // A new dictation would have its own folder, so the same path shows that the second press did
    // not start one.
    EXPECT_EQ(native::dictation_folder_for_testing(), first);
    speak(tone(1));
    pet_voice_listen(false);
    for (int i = 0; i < 500 && runs_made() == 0; ++i) settle();
    ASSERT_EQ(runs_made(), 1);

    // The first run has already become a sleep and no longer reads the script, so the file can be
    // rewritten under it.
    fake_tool(std::string("echo '") + cpu_line + "' >&2; echo pausa");
    events.clear();
    press();
    EXPECT_FALSE(fs::exists(first));
    pid_t slow = std::stoi(read_file(runs / "pid.1"));
    EXPECT_NE(::kill(slow, 0), 0) << "the running transcription was stopped";
    speak(tone(1));
    pet_voice_listen(false);
    pump_until({3, 4});
    EXPECT_EQ(events, (std::vector<Popped>{{1, "", 0}, {2, "", 0}, transcript("pausa")}))
        << "the replaced dictation said nothing";
    // The clock has not moved in this test, so 20 s takes it past the recording and transcription
    // limits of both dictations.
    clock.advance(20s);
    settle();
    EXPECT_EQ(events.size(), 3u) << "the first dictation's timers are silent";
}

TEST_F(Dictation, TheMicrophoneMessages) {
    add_models({"ggml-small-q5_1.bin"});
    fake_tool("echo pausa");
    const std::pair<native::MicrophoneFault, const char*> faults[] = {
        {native::MicrophoneFault::NotStarted,
         "No pude abrir el micrófono. Revisá su conexión y el servidor de sonido."},
        {native::MicrophoneFault::NoServer, "No pude abrir el micrófono. Revisá su conexión y el servidor de sonido."},
        {native::MicrophoneFault::NoInput, "Verificá el micrófono en la configuración del sistema."},
    };
    for (const auto& [fault, message] : faults) {
        SCOPED_TRACE(message);
        FakeMicrophone::refuses = fault;
        events.clear();
        press();
        // The failure is the only event: a refused microphone never reports that recording began.
        EXPECT_EQ(events, (std::vector<Popped>{failure(message)}));
        EXPECT_TRUE(fs::is_empty(temporary));
    }
    FakeMicrophone::refuses.reset();

    auto seams = native::default_dictation_seams();
    seams.tool = tool;
    seams.temporary = temporary;
    // A null microphone is expected to give the same message as one that reports no input.
    seams.microphone = [] { return std::unique_ptr<native::Microphone>(); };
    native::set_dictation_seams_for_testing(seams);
    events.clear();
    press();
    EXPECT_EQ(events, (std::vector<Popped>{failure("Verificá el micrófono en la configuración del sistema.")}));
}

TEST_F(Dictation, TheLevelFollowsTheVoiceAndIsZeroWithoutADictation) {
    EXPECT_EQ(pet_voice_level(), 0.f);
    add_models({"ggml-small-q5_1.bin"});
    fake_tool("exec sleep 60");
    press();
    speak(tone(0.1));
    float loud = 0;
    // Each read is one frame of 16 ms on the dictation's clock, which the level follows over time.
    // Ten reads cover 0.16 s, and the sixty below about 0.96 s, enough to fall all the way to
    // zero.
    for (int i = 0; i < 10; ++i, seconds += 0.016) loud = pet_voice_level();
    EXPECT_GT(loud, 0.5f);
    speak(std::vector<std::int16_t>(1600));
    float quiet = loud;
    for (int i = 0; i < 60; ++i, seconds += 0.016) quiet = pet_voice_level();
    EXPECT_EQ(quiet, 0.f);
    pet_voice_listen(false);
    settle();
    EXPECT_EQ(pet_voice_level(), 0.f) << "audio stopped";
}

TEST_F(Dictation, TheIndicatorShowsNearTheBottomWhileRecordingAndTakesNoInput) {
    add_models({"ggml-small-q5_1.bin"});
    fake_tool("exec sleep 60");
    EXPECT_EQ(native::indicator_for_testing(), nullptr);
    press();
    QWindow* indicator = native::indicator_for_testing();
    ASSERT_NE(indicator, nullptr);
    settle();
    EXPECT_TRUE(indicator->isVisible());
    QRect area = indicator->screen()->availableGeometry();
    // Centred, with its lower edge 48 pixels above the end of the free area. QRect's bottom() is
    // the last row inside, hence the 1: an area of 800 by 800 at the origin gives left 296 and top
    // 708.
    EXPECT_EQ(indicator->geometry(),
              QRect(area.left() + (area.width() - 208) / 2, area.bottom() + 1 - 48 - 44, 208, 44));
    EXPECT_TRUE(indicator->flags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(indicator->flags().testFlag(Qt::X11BypassWindowManagerHint)) << "override-redirect";
    EXPECT_TRUE(indicator->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    QImage picture = indicator->screen()->grabWindow(indicator->winId()).toImage();
    ASSERT_EQ(picture.size(), QSize(208, 44));
    // WEZ_BINARY_DIR must be set, since a path cannot be built from a null pointer. The picture is
    // kept there for a person to look at.
    fs::create_directories(fs::path(std::getenv("WEZ_BINARY_DIR")) / "shots");
    picture.save(
        QString::fromStdString((fs::path(std::getenv("WEZ_BINARY_DIR")) / "shots/voice_indicator.png").string()));
    // Row 22 is the middle of the 44 pixel height, where the waveform is expected even when
    // nothing is being said.
    EXPECT_GE(QColor(picture.pixel(30, 22)).red(), 250) << "the red waveform";
    EXPECT_LT(QColor(picture.pixel(30, 22)).green(), 80);
    EXPECT_NE(picture.pixel(1, 1), picture.pixel(104, 4)) << "rounded corners";
    pet_voice_listen(false);
    settle();
    EXPECT_EQ(native::indicator_for_testing(), nullptr);
}

TEST_F(Dictation, StoppingVoiceEndsTheDictationSilently) {
    add_models({"ggml-small-q5_1.bin"});
    fake_tool("exec sleep 60");
    press();
    EXPECT_FALSE(native::dictation_folder_for_testing().empty());
    pet_voice_stop();
    EXPECT_TRUE(native::dictation_folder_for_testing().empty());
    EXPECT_TRUE(fs::is_empty(temporary));
    pet_voice_start();
    // Steps of the ended dictation may still be queued in the test's clock. Running them after
    // voice has started again must not touch the new session.
    clock.advance(30s);
    settle();
    EXPECT_TRUE(drain().empty());
}

} // namespace

namespace {

// Spanish speech as espeak-ng says it, at the recording's rate; sox dithers the same way every
// run (-R), so the recogniser hears the same samples each time.
std::vector<std::int16_t> spoken(const std::string& text) {
    // The process number keeps test programs that run side by side from writing over each other's
    // file.
    auto wav = fs::temp_directory_path() / ("dictation-speech-" + std::to_string(::getpid()) + ".wav");
    // The text goes to the shell in single quotes, so it must not contain an apostrophe.
    std::string command = "espeak-ng -v es -s 150 --stdout '" + text +
                          "' | sox -R -q -t wav - -r 16000 -c 1 -b 16 -e signed " + wav.string();
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    auto bytes = read_file(wav);
    fs::remove(wav);
    // Drops the 44 byte header and halves the rest, as samples are two bytes. A file with no more
    // than a header gives no samples.
    std::vector<std::int16_t> samples(bytes.size() > 44 ? (bytes.size() - 44) / 2 : 0);
    std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
    samples.insert(samples.begin(), 4800, 0); // the speaker starts a moment after the press
    samples.insert(samples.end(), 4800, 0);
    return samples;
}

TEST_F(Dictation, WithoutAModelTheAppsOwnCommandsAreRecognisedHere) {
    for (std::string said : {"pausa", "abrí mi lista"}) {
        SCOPED_TRACE(said);
        events.clear();
        dictate(spoken(said));
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ((std::vector<Popped>{events[0], events[1]}), (std::vector<Popped>{{1, "", 0}, {2, "", 0}}));
        EXPECT_EQ(events[2].kind, 3);
        // Either form of a command word ("pausa", "pausar") is the command said.
        EXPECT_EQ(speech::parse(events[2].text), speech::parse(said)) << events[2].text;
    }
    events.clear();
    // Unlike the test with a Whisper model, silence is not turned away at the release here: it
    // goes on to transcribing, and the recogniser then finds nothing.
    dictate(std::vector<std::int16_t>(16000));
    EXPECT_EQ(events, (std::vector<Popped>{{1, "", 0}, {2, "", 0}, failure("No te entendí. Volvé a hablar.")}));
}

TEST_F(Dictation, TheInstalledToolTranscribesWithAModelOfRandomWeights) {
    ASSERT_TRUE(fs::exists(native::whisper_tool)) << "scripts/setup installs whisper-cli";
    fs::create_directories(home / ".cache" / "wez-pet");
    auto model = home / ".cache" / "wez-pet" / "ggml-small-q5_1.bin";
    std::string make =
        "python3 " + std::string(std::getenv("WEZ_SOURCE_DIR")) + "/tests/native/whisper_model.py " + model.string();
    ASSERT_EQ(std::system(make.c_str()), 0);
    // The tool is left at its default so that the installed program runs, not the script.
    auto seams = native::default_dictation_seams();
    seams.temporary = temporary;
    seams.microphone = [] { return std::make_unique<FakeMicrophone>(); };
    seams.after = [this](std::chrono::milliseconds delay, std::function<void()> step) {
        clock.pending.emplace(clock.now + delay, std::move(step)); // a busy machine may take past 15 s
    };
    seams.seconds = [this] { return seconds; };
    native::set_dictation_seams_for_testing(seams);

    press();
    speak(spoken("abrí mi lista"));
    pet_voice_listen(false);
    // 6000 rounds with a 10 ms sleep allow at least a minute, as real inference can be slow.
    pump_until({3, 4}, 6000);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].kind, 3) << events[2].text; // random weights say nonsense, but say it
    EXPECT_FALSE(events[2].text.empty());
    EXPECT_TRUE(fs::is_empty(temporary));
}

TEST_F(Dictation, AModelWithoutItsToolOrAMissingRecogniserIsSaidSo) {
    add_models({"ggml-small-q5_1.bin"}); // no tool at the path: the recogniser serves
    auto seams = native::default_dictation_seams();
    seams.tool = tool;
    seams.temporary = temporary;
    seams.microphone = [] { return std::make_unique<FakeMicrophone>(); };
    // With no tool to run the model and no folder for the recogniser, nothing can transcribe. The
    // press itself must say so, before any recording.
    seams.sphinx_model = home / "no-model";
    native::set_dictation_seams_for_testing(seams);
    press();
    EXPECT_EQ(events, (std::vector<Popped>{
                          failure("Instalá pocketsphinx-en-us o poné un modelo de Whisper en ~/.cache/wez-pet.")}));
}

// The sound server's microphone, stopped as soon as it is started (a press let go at once, a
// window closed at the start): its connection, made later on libpulse's own thread, must find
// the stopped microphone and do nothing, with or without a sound server.
TEST(SoundServerMicrophone, AStopRightAfterTheStartEndsQuietly) {
    start_application();
    // Whether the connection or the stop comes first depends on thread timing, so many rounds give
    // both orders a chance. Each microphone is also destroyed at the end of its round.
    for (int round = 0; round < 200; ++round) {
        auto microphone = native::default_microphone();
        microphone->start({[] {}, [](std::span<const std::int16_t>) {}, [](native::MicrophoneFault) {}});
        microphone->stop();
    }
    // Lets anything posted to this thread during the rounds run now, after the microphones are
    // gone.
    QCoreApplication::processEvents();
}

} // namespace
