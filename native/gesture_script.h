// The gesture script's host: one JavaScript engine per overlay, holding the `update` function
// that the embedded script's `simulation` or `alertThumb` returned. Main thread only; the
// engine is Qt's, kept behind this header so that callers see plain types.
#pragma once
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace native::gesture {

// The embedded script's text (assets/gesture.js).
std::string_view script_source();

// One joint of a camera frame: normalised image coordinates, origin top left, not mirrored.
struct Joint {
    double x = 0;
    double y = 1;
    double confidence = 0;
};

// One detected hand: 21 joints in the hand model's order, and the frame's width over height,
// carried on the first joint ("aspectRatio"); none leaves the script's default.
struct Hand {
    std::vector<Joint> joints;
    std::optional<double> aspect_ratio;
};

// The simulation's answer to one call; quantities are in units of the simulation's scale
// (micro-units for the overlay), money in cents.
struct Simulation {
    std::string stage; // "quantity", "review", "confirmed" or "cancelled"
    std::int64_t quantity = 0;
    std::int64_t step = 0;
    std::int64_t minimum = 0;
    std::int64_t maximum = 0;
    std::int64_t total = 0;
    int hand_index = -1;
    bool hand_changed = false;
    bool pinching = false;
    std::int64_t pinch_delta = 0;
    double progress = 0;
    bool needs_release = false;
    std::optional<std::string> gesture; // "accept" or "cancel" while a hold is in course
};

struct AlertThumb {
    int hand_index = -1;
    bool hand_changed = false;
    double progress = 0;
    std::optional<std::string> gesture;
    bool accepted = false;
    bool needs_release = false;
};

struct SimulationStart {
    std::string symbol;
    std::string price; // decimal digits with an optional point
    std::string currency;
    std::int64_t quantity = 1;
    std::int64_t scale = 1;
};

// A fresh engine that has evaluated a script and holds one of its update functions.
class PetGestureScript {
public:
    struct Engine; // opaque: the engine and the update function it holds
    // The message of what the script threw, or of a missing result.
    static std::expected<PetGestureScript, std::string> simulation(std::string_view source, const SimulationStart&);
    static std::expected<PetGestureScript, std::string> alert_thumb(std::string_view source);
    PetGestureScript(PetGestureScript&&) noexcept;
    PetGestureScript& operator=(PetGestureScript&&) noexcept;
    ~PetGestureScript();

    // action: "frame" with the frame's hands, or a button's action name with no hands; now in
    // milliseconds of a monotonic clock.
    std::expected<Simulation, std::string> update(std::string_view action, std::span<const Hand>, double now_ms);
    std::expected<AlertThumb, std::string> update_alert(std::span<const Hand>, double now_ms, std::uint32_t revision);

private:
    explicit PetGestureScript(std::unique_ptr<Engine>);
    std::unique_ptr<Engine> m_engine;
};

} // namespace native::gesture
