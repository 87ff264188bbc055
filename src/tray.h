// The appearance preference and the state the menu-bar menu shows and toggles.
#pragma once
#include <cstdint>
#include <string>

namespace tray {

// Stored in the book as "system", "light" or "dark".
enum class Theme : std::uint8_t { System, Light, Dark };

// The ten colours every view reads, 24-bit RGB words; the views treat the palette as light
// when the background is FFFFFF.
struct Palette {
    std::uint32_t background, text, accent, muted, secondary, border, faint, surface, rise, fall;
    friend bool operator==(const Palette&, const Palette&) = default;
};
inline constexpr Palette light_palette{0xFFFFFF, 0x070542, 0x2309D6, 0x49495F, 0x302F54,
                                       0xDDDDEB, 0x808090, 0xE5E5EF, 0x087A55, 0xC62828};
inline constexpr Palette dark_palette{0x13132A, 0xF5F5FF, 0xB7B3FF, 0xBCBCD0, 0xE1E0FA,
                                      0x40405A, 0x9696FF, 0x3A365F, 0x55E5B4, 0xFF929C};

// The palette in force: the theme's own, or for Theme::System the window's appearance.
constexpr const Palette& palette(Theme theme, bool dark_window) {
    if (theme == Theme::Dark || (theme == Theme::System && dark_window)) return dark_palette;
    return light_palette;
}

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
