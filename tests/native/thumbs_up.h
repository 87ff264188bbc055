// A held thumbs-up as the hand-pose stage reports it, for tests that stand in for the camera.
#pragma once
#include <vector>
#include "native/gesture_script.h"

// The upright hand's thumbs-up, as the camera reports it: normalised, unmirrored.
inline std::vector<native::gesture::Hand> thumbs_up() {
    const float offsets[21][2] = {
        {0, 0},           {-0.35f, -0.2f},  {-0.5f, -0.7f},   {-0.5f, -1.1f},  {-0.5f, -1.5f},  {-0.3f, -0.954f},
        {-0.3f, -1.304f}, {-0.3f, -1.054f}, {-0.3f, -0.754f}, {0, -1},         {0, -1.35f},     {0, -1.1f},
        {0, -0.8f},       {0.3f, -0.954f},  {0.3f, -1.304f},  {0.3f, -1.054f}, {0.3f, -0.754f}, {0.55f, -0.8f},
        {0.55f, -1.15f},  {0.55f, -0.9f},   {0.55f, -0.6f}};
    native::gesture::Hand hand{.joints = {}, .aspect_ratio = 16.0 / 9.0};
    for (const auto& o : offsets) hand.joints.push_back({0.5 + o[0] * 0.2 * 9 / 16, 0.8 + o[1] * 0.2, 0.9});
    return {hand};
}
