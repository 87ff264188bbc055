// Where a dictation's audio comes from: 16 kHz mono 16-bit samples, delivered on the main
// thread while the microphone runs. A seam: tests deliver samples of their own.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace native {

using SampleSink = std::function<void(std::span<const std::int16_t>)>;

enum class MicrophoneFault {
    NoServer,   // no sound server runs, or it refused the connection
    NoInput,    // the sound server has no input
    NotStarted, // the input would not record
};

// What a microphone tells its owner, always on the main thread and never from inside `start`:
// `started` once the input records, then the samples as they come; or `failed` instead of
// `started`, after which nothing follows.
struct MicrophoneCalls {
    std::function<void()> started;
    SampleSink heard;
    std::function<void(MicrophoneFault)> failed;
};

class Microphone {
public:
    virtual ~Microphone() = default;
    // Returns at once; the input opens beside the main thread.
    virtual void start(MicrophoneCalls calls) = 0;
    // Hands what was captured up to now to `heard` before it returns, without waiting on the
    // sound server; nothing is delivered after that.
    virtual void stop() = 0;
};

// The sound server's default input; a missing server or input comes through `failed`.
std::unique_ptr<Microphone> default_microphone();

} // namespace native
