// The record the gesture overlay fills for each drawn frame of the followed hand and hands to
// the "hand" effect as its 256 uniform bytes (assets/hand.glsl reads them as 16 vec4).
// Points are those of the camera image area, origin at its top left.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace native {

struct HandUniforms {
    float joints[21][2];   // (-1, -1) for a joint that is not shown
    float trail[7][2];     // recent pinch midpoints, newest first
    float lower[2];        // componentwise minimum of the shown joints
    float upper[2];        // componentwise maximum of the shown joints
    float scale;           // pixels per point of the surface
    float progress;        // 0..1 of the thumb hold
    float direction;       // -1 for a cancel hold, else the pinch's quantity change
    std::uint32_t samples; // valid trail entries, 0..7; above 0 while a pinch is in course
};

static_assert(offsetof(HandUniforms, trail) == 168);
static_assert(offsetof(HandUniforms, lower) == 224);
static_assert(offsetof(HandUniforms, upper) == 232);
static_assert(offsetof(HandUniforms, scale) == 240);
static_assert(offsetof(HandUniforms, progress) == 244);
static_assert(offsetof(HandUniforms, direction) == 248);
static_assert(offsetof(HandUniforms, samples) == 252);
static_assert(sizeof(HandUniforms) == 256);

// The shader's source (assets/hand.glsl), for the effect named "hand".
std::string_view hand_shader_source();

} // namespace native
