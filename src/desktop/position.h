// Where the mascot rests, saved between runs in position.json, and the layout of the window
// around the sprite when the panel is open. Main thread only.
#pragma once
#include <algorithm>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace desktop::position {

inline constexpr std::int32_t sprite_size = 84;
inline constexpr std::int32_t gap = 12;           // between sprite and panel; also the docking distance
inline constexpr std::int32_t window_extra = 96;  // sprite plus gap above or below the panel
inline constexpr std::int32_t panel_width = 352;  // minimum and default
inline constexpr std::int32_t panel_height = 390; // minimum and default

struct Point {
    std::int32_t x = 0, y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// The window's placement: its top-left, the sprite's offset inside it, and the panel's size.
// The window is width wide and height + 96 tall; the panel fills rows 96 to 96 + height when
// sprite_y is 0 (panel below the sprite), rows 0 to height otherwise.
struct WindowFrame {
    std::int32_t x = 0, y = 0, sprite_x = 0, sprite_y = 0, width = panel_width, height = panel_height;
    friend bool operator==(const WindowFrame&, const WindowFrame&) = default;
};

// The work area of one display.
struct Screen {
    std::int32_t x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const Screen&, const Screen&) = default;

    // The open-panel layout for the sprite at (x, y): below or above the sprite, wherever there
    // is more room unless the anchor still fits, kept inside the screen.
    WindowFrame place_panel(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                            std::optional<Point> anchor) const;
    // A sprite at that x stands in the right half: the open panel then grows to the left when
    // resized, and its resize grip sits at its left edge.
    bool right_half(std::int32_t sprite_x) const { return sprite_x - x > (w - sprite_size) / 2; }
    // The open panel's least height: its minimum, or what a screen too short for that leaves
    // beside the sprite, so that the window never overhangs the work area.
    std::int32_t least_panel_height() const { return std::clamp(h - window_extra, 0, panel_height); }
};

enum class Side : std::uint8_t { Left, Right };

struct PanelSize {
    std::int32_t width = panel_width, height = panel_height;
    friend bool operator==(const PanelSize&, const PanelSize&) = default;
};

struct Home {
    // The sprite's offset inside the open-panel window chosen by the last panel move or
    // resize: y 0 with the panel below, panel height + 12 with it above.
    std::optional<Point> panel_anchor;
    Point position; // the sprite's resting top-left
    PanelSize panel_size;
    std::optional<Side> dock;
    friend bool operator==(const Home&, const Home&) = default;

    // position.json in the configuration folder; none without one.
    static std::optional<std::filesystem::path> path();
    // Any fault (no file, bad JSON, no "position", a number out of range) counts as no file.
    static std::optional<Home> parse(std::string_view text);
    static std::optional<Home> load();
    std::string text() const; // compact; "panel_anchor" only when set
    // Has the file replaced atomically on the writer thread (files::save); the caller does
    // not wait, and the outcome of the write is handed to `done` there. Without a configuration
    // folder there is nothing to do.
    void save(std::move_only_function<void(const std::expected<void, std::string>& written)> done) const;
};

} // namespace desktop::position
