// Where a dictation's audio comes from: 16 kHz mono 16-bit samples, delivered on the main
// thread while the microphone runs. A seam: tests deliver samples of their own.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace native {

using SampleSink = std::function<void(std::span<const std::int16_t>)>;

class Microphone {
public:
    virtual ~Microphone() = default;
    // False when the device would not start; nothing is delivered then.
    virtual bool start(SampleSink sink) = 0;
    // Nothing is delivered after this returns.
    virtual void stop() = 0;
};

// The sound server's default input, or none when there is no input device (or no server).
std::unique_ptr<Microphone> default_microphone();

} // namespace native
