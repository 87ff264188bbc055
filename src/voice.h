// The core's end of the native event queue: voice and gesture events become voice::Input
// values on the channel the main loop drains. Main thread only.
#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include "platform/decimal/decimal.h"
#include "platform/runtime/channel.h"

namespace watcher {
struct Quote;
}

namespace voice {

struct Input {
    struct Listening {
        bool on;
    };
    struct Transcript {
        std::string text;
    };
    struct Failure {
        std::string text;
    };
    struct GestureApplied {
        std::string symbol;
        std::uint32_t millionths;
    };
    struct GestureClosed {};
    std::variant<Listening, Transcript, Failure, GestureApplied, GestureClosed> v;
};

// Owns the native queue from construction to release: releasing it stops the native voice
// layer, after which nothing more is queued.
class Handle {
public:
    explicit Handle(runtime::Sender<Input> sender, bool strands = false);
    Handle(Handle&&) noexcept;
    Handle& operator=(Handle&&) = delete;
    ~Handle();

    // Moves every queued native event onto the channel, oldest first. A record of an
    // unknown kind ends this drain; the records behind it wait for the next one.
    void dispatch();

    // Opens the camera simulation over the panel for the quote at that unit price, with the
    // quantity in millionths of a unit and the MEP rate when one is live. Fails with a sentence
    // for the user, and then opens nothing.
    std::expected<void, std::string> gesture(const watcher::Quote&, const decimal::Decimal& price,
                                             std::uint32_t millionths, bool buy, bool reduced,
                                             const std::optional<decimal::Decimal>& rate);

    runtime::Sender<Input> sender;
    bool held = false;    // the voice bar is being held
    bool strands = false; // the voice strands effect exists
    // The dictation's entry points: press and release, and the voice level 0 to 1. Tests put
    // their own in.
    std::function<void(bool pressed)> listen;
    std::function<float()> level;

private:
    bool m_owner = true;
};

} // namespace voice
