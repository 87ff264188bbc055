// A PulseAudio server of the test's own whose default input is a 16 kHz mono pipe source that
// the test feeds: silence all along (the source reads only while a writer holds the pipe open),
// or a steady tone once asked to hum, at the pace it plays, and speech when asked. PULSE_SERVER
// points at it from the start on.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

class PrivateSound {
public:
    explicit PrivateSound(std::filesystem::path folder) : m_folder(std::move(folder)) {
        ::setenv("PULSE_SERVER", ("unix:" + (m_folder / "pulse.sock").string()).c_str(), 1);
        m_server = ::fork();
        if (m_server == 0) {
            ::setenv("XDG_RUNTIME_DIR", m_folder.c_str(), 1);
            // No session bus: two such servers at once would both claim org.PulseAudio1 there.
            ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (m_folder / "no-bus").string()).c_str(), 1);
            int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            auto socket = "module-native-protocol-unix auth-anonymous=1 socket=" + (m_folder / "pulse.sock").string();
            auto pipe = "module-pipe-source source_name=voice format=s16le rate=16000 channels=1 file=" +
                        (m_folder / "voice.fifo").string();
            ::execlp("pulseaudio", "pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--use-pid-file=no",
                     ("--load=" + socket).c_str(), ("--load=" + pipe).c_str(), "--load=module-null-sink", nullptr);
            ::_exit(127);
        }
        // The socket comes before the pipe source: the source is asked for until it is there.
        for (int i = 0; i < 200 && !m_ready; ++i) {
            if (std::filesystem::exists(m_folder / "pulse.sock"))
                m_ready = std::system("pactl set-default-source voice 2>/dev/null") == 0;
            if (!m_ready) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        m_feeder = std::jthread([this](std::stop_token stop) { feed(stop); });
    }
    ~PrivateSound() {
        m_feeder = {};
        if (m_server > 0) {
            ::kill(m_server, SIGTERM);
            ::waitpid(m_server, nullptr, 0);
        }
    }
    PrivateSound(const PrivateSound&) = delete;
    PrivateSound& operator=(const PrivateSound&) = delete;

    bool ready() const { return m_ready; }
    // Plays the samples (16 kHz mono s16le) after the silence being played; they must outlive
    // the playing.
    void play(const std::string& samples) { m_playing = &samples; }
    // From now on the steady sound is a 500 Hz tone at -13 dB instead of silence.
    void hum() { m_humming = true; }

    // espeak-ng's Spanish as the pipe source takes it, with silence around it, dithered the same
    // way every run (-R) so that what is recognised does not change from run to run.
    static std::string speech(const std::string& text) {
        std::string command = "espeak-ng -v es -s 150 --stdout '" + text +
                              "' | sox -R -q -t wav - -t raw -r 16000 -c 1 -b 16 -e signed - pad 0.3 0.5";
        std::string bytes;
        if (FILE* out = ::popen(command.c_str(), "r")) {
            char buffer[4096];
            while (std::size_t n = std::fread(buffer, 1, sizeof buffer, out)) bytes.append(buffer, n);
            ::pclose(out);
        }
        return bytes;
    }
    // How long the samples take to play.
    static std::chrono::milliseconds duration(const std::string& samples) {
        return std::chrono::milliseconds(samples.size() / 32);
    }

private:
    static constexpr auto piece_length = std::chrono::milliseconds(20);

    // 20 ms of the tone: ten whole periods, so that pieces join without a click.
    static std::string tone_piece() {
        std::string bytes;
        for (int i = 0; i < 320; ++i) {
            const auto sample = static_cast<std::int16_t>(0.3 * 32767 * std::sin(2 * M_PI * 500 * i / 16000.0));
            bytes.append(reinterpret_cast<const char*>(&sample), sizeof sample);
        }
        return bytes;
    }

    static int unread(int pipe) {
        int bytes = 0;
        return ::ioctl(pipe, FIONREAD, &bytes) == 0 ? bytes : 0;
    }

    // Never blocks: the server stops reading the pipe while nothing records, and the feeder
    // must still end when asked. The steady sound goes in as time passes, and only while the
    // server reads: a recording hears at most 40 ms of what played before it began, as a
    // microphone hears nothing of it.
    void feed(std::stop_token stop) {
        int pipe = ::open((m_folder / "voice.fifo").c_str(), O_WRONLY | O_NONBLOCK);
        if (pipe < 0) return;
        const std::string silence(640, '\0'), tone = tone_piece();
        std::string pending;
        auto played_until = std::chrono::steady_clock::now();
        while (!stop.stop_requested()) {
            const auto now = std::chrono::steady_clock::now();
            // The speech in one write where the pipe has room: a busy machine that paused the
            // writer mid-word would leave gaps in it.
            if (const std::string* said = pending.empty() ? m_playing.exchange(nullptr) : nullptr) pending = *said;
            if (!pending.empty() || unread(pipe) >= 2 * int(silence.size())) played_until = now;
            for (; played_until + piece_length <= now; played_until += piece_length)
                pending += m_humming ? tone : silence;
            const ssize_t written = pending.empty() ? 0 : ::write(pipe, pending.data(), pending.size());
            if (written > 0) pending.erase(0, std::size_t(written));
            else if (written < 0 && errno != EAGAIN) break;
            std::this_thread::sleep_for(piece_length);
        }
        ::close(pipe);
    }

    std::filesystem::path m_folder;
    pid_t m_server = 0;
    bool m_ready = false;
    std::atomic<const std::string*> m_playing{nullptr};
    std::atomic<bool> m_humming{false};
    std::jthread m_feeder;
};
