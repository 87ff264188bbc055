// A PulseAudio server of the test's own whose default input is a 16 kHz mono pipe source that
// the test feeds: silence all along (the source reads only while a writer holds the pipe open),
// and speech when asked. PULSE_SERVER points at it from the start on.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <chrono>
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

    // espeak-ng's Spanish as the pipe source takes it, with silence around it.
    static std::string speech(const std::string& text) {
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
    // How long the samples take to play.
    static std::chrono::milliseconds duration(const std::string& samples) {
        return std::chrono::milliseconds(samples.size() / 32);
    }

private:
    // Never blocks: the server stops reading the pipe while nothing records, and the feeder
    // must still end when asked.
    void feed(std::stop_token stop) {
        int pipe = ::open((m_folder / "voice.fifo").c_str(), O_WRONLY | O_NONBLOCK);
        if (pipe < 0) return;
        const std::string silence(3200, '\0'); // 100 ms
        std::string pending;
        while (!stop.stop_requested()) {
            // The speech in one write where the pipe has room: a busy machine that paused the
            // writer mid-word would leave gaps in it.
            if (pending.empty()) {
                const std::string* said = m_playing.exchange(nullptr);
                pending = said ? *said : silence;
            }
            const ssize_t written = ::write(pipe, pending.data(), pending.size());
            if (written > 0) pending.erase(0, std::size_t(written));
            else if (written < 0 && errno != EAGAIN) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ::close(pipe);
    }

    std::filesystem::path m_folder;
    pid_t m_server = 0;
    bool m_ready = false;
    std::atomic<const std::string*> m_playing{nullptr};
    std::jthread m_feeder;
};
