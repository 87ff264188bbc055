// The choices behind the mascot's pointer poll: which mood and badge it shows, how its gaze
// eases towards the pointer, and when a new picture is due. Pure functions; main thread.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include "src/mascot.h"

namespace clicks {

// What the mood depends on, read from the root state at the poll.
struct MoodInputs {
    bool paused = false;
    std::uint64_t unread = 0;
    std::optional<std::uint8_t> reaction; // a reaction younger than 3 seconds
    bool hovered = false;
    bool refreshing_with_panel = false; // a watcher round with the panel open
    bool account_error = false;
    bool status_error_on_watchlist = false; // with the panel open on the watchlist
    std::optional<bool> session_open;       // none: the market hours are unknown
};

// 8 paused, 11 unread activity, a reaction, 4 hovered, 9 refreshing, 10 a problem, then 0 or 1
// by the market session: the first rule that holds.
std::uint8_t mood(const MoodInputs&);

// 0 while paused; 2 while something waits for the user; 1 while alert rules are watched.
std::uint8_t badge(bool paused, bool unread, bool alert_waiting_elsewhere, bool has_alerts);

// The gaze moves a quarter of the way per poll on big jumps and takes small changes at once.
std::int8_t ease(std::int8_t last, std::int8_t next);

// The dock as the mascot's pose takes it (-1 left, 0 free, 1 right) from the byte the menu and
// the actions carry (0 left, 1 right, 2 free).
std::int8_t mascot_dock(std::uint8_t dock);

// How long a reaction shows its mood.
inline constexpr std::chrono::seconds reaction_time{3};

// The inputs of one picture; a new picture is made only when they change.
struct FrameKey {
    std::uint64_t slot = 0;                 // animation time / 16 ms
    std::uint8_t mood = mascot::mood::none; // no picture yet
    std::int8_t look_x = 0, look_y = 0, dock = 0;
    std::uint8_t badge = 0;
    friend bool operator==(const FrameKey&, const FrameKey&) = default;
};
inline constexpr std::uint64_t slot_milliseconds = 16;

// The alert demo's panel height by its step: 182, then 286 for steps 1 and 2, then 158.
std::int32_t demo_height(std::uint8_t step);

} // namespace clicks
