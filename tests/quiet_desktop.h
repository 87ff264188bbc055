// A desktop for tests of Pet: one 1280 x 800 screen and a window layer that takes every call
// silently and reports the pointer that quiet_pointer holds: at the origin, released, unless
// a test moves or presses it.
#pragma once
#include <cstdint>
#include "src/desktop.h"

// In screen points, as the native pointer poll reports it.
struct QuietPointer {
    std::int32_t x = 0, y = 0;
    bool down = false;
};
inline QuietPointer quiet_pointer;

inline desktop::Native quiet_desktop() {
    return {
        [](void*) { return true; },
        [](bool, std::int32_t, std::int32_t) {
            return PetScreen{0, 0, 1280, 800};
        },
        [](void*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {},
        [](std::int32_t* x, std::int32_t* y) {
            *x = quiet_pointer.x;
            *y = quiet_pointer.y;
            return quiet_pointer.down;
        },
        [](void*, bool) {},
        [](void*, const std::uint64_t*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
           std::int32_t, std::int32_t) {},
        [](void*, const std::uint64_t*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
           std::int32_t, std::int32_t, std::int32_t, std::int32_t) {},
        [](void*, bool) {},
        [](void*, std::int32_t*, std::int32_t*) { return false; },
    };
}
