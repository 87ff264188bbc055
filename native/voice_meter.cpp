#include "native/voice_meter.h"

#include <algorithm>
#include <cmath>

namespace {

// The share of the way to a target covered in `elapsed` seconds with time constant `tau`.
float approach(double elapsed, double tau) { return float(1 - std::exp(-elapsed / tau)); }

} // namespace

float PetVoiceMeter::update(float decibels, double seconds) {
    if (last_time == 0) {
        noise_floor = -60;
        last_time = seconds;
    }
    const double elapsed = seconds - last_time;
    last_time = seconds;

    // Only quiet audio moves the floor: down quickly, up slowly, and never past -40 dB.
    if (decibels < -35) {
        const float target = std::clamp(decibels, -60.f, -40.f);
        noise_floor += (target - noise_floor) * approach(elapsed, target < noise_floor ? 0.05 : 0.6);
    }

    // 5 dB above the floor reads as 0, -16 dB as 1.
    const float quiet = noise_floor + 5;
    const float goal = std::pow(std::clamp((decibels - quiet) / (-16 - quiet), 0.f, 1.f), 0.75f);

    // A fast attack and a slower release.
    level += (goal - level) * approach(elapsed, goal > level ? 0.012 : 0.055);
    if (goal == 0 && level < 0.01f) level = 0;
    return level;
}
