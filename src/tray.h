// The appearance preference and the state the menu-bar menu shows and toggles.
#pragma once
#include <cstdint>
#include <string>

namespace tray {

// Stored in the book as "system", "light" or "dark".
enum class Theme : std::uint8_t { System, Light, Dark };

struct State {
    std::string status; // account line
    std::string market; // market-hours line
    std::uint64_t unread = 0;
    bool visible = true;
    bool paused = false;
    bool reduce_motion = false;
    bool practice = true; // no order reaches the broker while set
    Theme theme = Theme::System;
    std::uint8_t dock = 2; // 0 left, 1 right, 2 free
    friend bool operator==(const State&, const State&) = default;
};

} // namespace tray
