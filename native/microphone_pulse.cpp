#include "native/microphone.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <cstdio>
#include <memory>
#include <mutex>
#include <pulse/pulseaudio.h>
#include <utility>
#include <vector>
#include "native/wav.h"

namespace native {
namespace {

constexpr pa_sample_spec dictation_format{.format = PA_SAMPLE_S16LE, .rate = wav_sample_rate, .channels = 1};

// The server sends what it records in pieces of this length. Left to itself it picks two
// seconds, which a push-to-talk command can be over before. Early requests hold it to the
// piece on every input; adjusting the latency instead lets an input of fixed latency (a pipe,
// a generator) stretch the piece to its own latency, up to seconds.
constexpr pa_usec_t fragment_usec = 20'000;

// Between the libpulse thread and the main thread, and held by the reports posted to the main
// thread, so that a report arriving after the microphone is gone finds it stopped.
struct Capture {
    std::mutex mutex;
    std::vector<std::int16_t> heard; // read from the server, not yet delivered
    bool delivery_posted = false;
    // Main thread only:
    MicrophoneCalls calls;
    bool stopped = false;
};

void post(const std::shared_ptr<Capture>& capture, std::function<void(Capture&)> step) {
    if (auto* application = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            application,
            [capture, step = std::move(step)] {
                if (!capture->stopped) step(*capture);
            },
            Qt::QueuedConnection);
}

std::vector<std::int16_t> take_heard(Capture& capture) {
    std::lock_guard lock(capture.mutex);
    capture.delivery_posted = false;
    return std::exchange(capture.heard, {});
}

// A record stream on the server's default input, run by libpulse's own thread: nothing here
// waits on the server. libpulse calls back on that thread with its lock held; the main thread
// takes the same lock to reach the stream.
class PulseMicrophone final : public Microphone {
public:
    ~PulseMicrophone() override { stop(); }

    void start(MicrophoneCalls calls) override {
        m_capture->calls = std::move(calls);
        m_loop = pa_threaded_mainloop_new();
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
        m_context = pa_context_new(api, "WEZ Pet");
        if (!m_context) {
            std::fprintf(stderr, "The microphone did not start: no sound context\n");
            pa_threaded_mainloop_free(std::exchange(m_loop, nullptr));
            post(m_capture, [](Capture& capture) { capture.calls.failed(MicrophoneFault::NotStarted); });
            return;
        }
        pa_context_set_state_callback(m_context, context_changed, this);
        // Even the connection is made on libpulse's thread.
        pa_mainloop_api_once(
            api, [](pa_mainloop_api*, void* self) { static_cast<PulseMicrophone*>(self)->connect(); }, this);
        if (pa_threaded_mainloop_start(m_loop) < 0) {
            std::fprintf(stderr, "The microphone did not start: no sound thread\n");
            post(m_capture, [](Capture& capture) { capture.calls.failed(MicrophoneFault::NotStarted); });
        }
    }

    void stop() override {
        if (!m_loop) return;
        pa_threaded_mainloop_lock(m_loop);
        m_ending = true;
        const bool started = m_started;
        if (m_stream) {
            if (started) read_stream(); // what the server has sent and the reader not yet taken
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
            m_stream = nullptr;
        }
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
        pa_threaded_mainloop_unlock(m_loop);
        pa_threaded_mainloop_stop(m_loop);
        pa_threaded_mainloop_free(m_loop);
        m_loop = nullptr;

        auto rest = take_heard(*m_capture);
        m_capture->stopped = true;
        if (started && !rest.empty()) m_capture->calls.heard(rest);
    }

private:
    // Never starts a sound server: that is the desktop's job, and waiting for one would stall.
    // A stop that came first has let the context go already.
    void connect() {
        if (!m_context) return;
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            fault(MicrophoneFault::NoServer, pa_strerror(pa_context_errno(m_context)));
    }

    static void context_changed(pa_context* context, void* self) {
        auto& microphone = *static_cast<PulseMicrophone*>(self);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY: microphone.open_stream(); break;
        // The connection to the server failed (refused, none listening) or the server went.
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            microphone.fault(MicrophoneFault::NoServer, pa_strerror(pa_context_errno(context)));
            break;
        default: break;
        }
    }

    void open_stream() {
        m_stream = pa_stream_new(m_context, "Dictado", &dictation_format, nullptr);
        if (!m_stream) return fault(MicrophoneFault::NotStarted, pa_strerror(pa_context_errno(m_context)));
        pa_stream_set_state_callback(m_stream, stream_changed, this);
        pa_stream_set_read_callback(
            m_stream, [](pa_stream*, std::size_t, void* self) { static_cast<PulseMicrophone*>(self)->read_stream(); },
            this);
        const pa_buffer_attr buffer{.maxlength = std::uint32_t(-1),
                                    .tlength = std::uint32_t(-1),
                                    .prebuf = std::uint32_t(-1),
                                    .minreq = std::uint32_t(-1),
                                    .fragsize = std::uint32_t(pa_usec_to_bytes(fragment_usec, &dictation_format))};
        if (pa_stream_connect_record(m_stream, nullptr, &buffer, PA_STREAM_EARLY_REQUESTS) < 0)
            fault(MicrophoneFault::NotStarted, pa_strerror(pa_context_errno(m_context)));
    }

    static void stream_changed(pa_stream* stream, void* self) {
        auto& microphone = *static_cast<PulseMicrophone*>(self);
        switch (pa_stream_get_state(stream)) {
        case PA_STREAM_READY:
            if (microphone.m_ending) return;
            microphone.m_started = true;
            post(microphone.m_capture, [](Capture& capture) { capture.calls.started(); });
            break;
        case PA_STREAM_FAILED: {
            const int error = pa_context_errno(microphone.m_context);
            microphone.fault(error == PA_ERR_NOENTITY ? MicrophoneFault::NoInput : MicrophoneFault::NotStarted,
                             pa_strerror(error));
            break;
        }
        default: break;
        }
    }

    // Moves every fragment the stream holds to `heard`; one delivery to the main thread is
    // posted at a time and takes all that came meanwhile.
    void read_stream() {
        std::vector<std::int16_t> read;
        const void* data = nullptr;
        std::size_t bytes = 0;
        while (pa_stream_peek(m_stream, &data, &bytes) == 0 && bytes > 0) {
            // No data is a gap the server lost; the recording goes on without it.
            if (data) {
                auto* samples = static_cast<const std::int16_t*>(data);
                read.insert(read.end(), samples, samples + bytes / sizeof(std::int16_t));
            }
            pa_stream_drop(m_stream);
        }
        if (read.empty()) return;
        std::lock_guard lock(m_capture->mutex);
        m_capture->heard.insert(m_capture->heard.end(), read.begin(), read.end());
        if (std::exchange(m_capture->delivery_posted, true) || m_ending) return;
        post(m_capture, [](Capture& capture) {
            if (auto samples = take_heard(capture); !samples.empty()) capture.calls.heard(samples);
        });
    }

    // Told to the owner only before the input records and only once; later, the recording
    // simply ends where the server stopped.
    void fault(MicrophoneFault kind, const char* what) {
        if (m_ending || std::exchange(m_faulted, true)) return;
        if (m_started) {
            std::fprintf(stderr, "The microphone stopped: %s\n", what);
            return;
        }
        std::fprintf(stderr, "The microphone did not start: %s\n", what);
        post(m_capture, [kind](Capture& capture) { capture.calls.failed(kind); });
    }

    std::shared_ptr<Capture> m_capture = std::make_shared<Capture>();
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    // Under libpulse's lock:
    bool m_started = false;
    bool m_ending = false;
    bool m_faulted = false;
};

} // namespace

std::unique_ptr<Microphone> default_microphone() { return std::make_unique<PulseMicrophone>(); }

} // namespace native
