// What the native event queue holds, drained in order, for tests that read it.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>
#include "native/event_queue.h"

struct Popped {
    int kind;
    std::string text;
    std::uint32_t value;
    friend bool operator==(const Popped&, const Popped&) = default;
    friend void PrintTo(const Popped& popped, std::ostream* out) {
        *out << "{" << popped.kind << ", \"" << popped.text << "\", " << popped.value << "}";
    }
};

inline std::vector<Popped> drain() {
    std::vector<Popped> popped;
    const char* text = nullptr;
    std::uint32_t value = 0;
    while (int kind = pet_voice_next(&text, &value)) popped.push_back({kind, text, value});
    return popped;
}
