// A desktop for tests of Pet: one 1280 x 800 screen and a window layer that takes every call
// silently and reports the pointer at the origin, released.
#pragma once
#include <cstdint>
#include "src/desktop.h"

inline desktop::Native quiet_desktop() {
    return {
        [](void*) { return true; },
        [](bool, std::int32_t, std::int32_t) { return PetScreen{0, 0, 1280, 800}; },
        [](void*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {},
        [](std::int32_t* x, std::int32_t* y) {
            *x = *y = 0;
            return false;
        },
        [](void*, bool) {},
        [](void*, const std::uint64_t*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
           std::int32_t, std::int32_t) {},
        [](void*, bool) {},
    };
}
