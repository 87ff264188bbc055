// The panel's single-line entry: caret and selection over UTF-8 byte offsets, the motions
// keys make, the field kinds with their character sets and limits, and the editing of one
// key press. Pure functions over plain values; main thread only.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace text_field {

using Clock = std::chrono::steady_clock;

// The caret model of the entry. Offsets always fall on character boundaries of `snapshot`;
// when the entry text no longer equals the snapshot the caret counts as at the end.
struct Cursor {
    std::string snapshot;
    std::optional<Clock::time_point> edited; // the caret blink restarts from here
    std::size_t anchor = 0;
    std::size_t head = 0;
    std::uint64_t key_down = 0; // native id of the last key-down handled, 0 none
    bool mouse_selecting = false;

    // `now` on the panel's own clock, which the blink reads too.
    void place(std::string_view text, std::size_t anchor, std::size_t head, Clock::time_point now);
};

struct Motion {
    enum Code : std::uint8_t {
        PreviousCharacter,
        NextCharacter,
        PreviousWord,
        NextWord,
        Start,
        End,
    };
    Code code;

    // `word` is Option or Control held.
    static std::optional<Motion> for_key(std::string_view key, bool command, bool word);
    friend bool operator==(Motion, Motion) = default;
};

// The byte offset the motion leads to from `position`.
[[nodiscard]] std::size_t step(std::string_view text, std::size_t position, Motion);

[[nodiscard]] bool is_word_character(char32_t);
[[nodiscard]] bool is_control_character(char32_t);
// Whether the text may still grow into an Argentine amount such as -1.500,50.
[[nodiscard]] bool is_amount_prefix(std::string_view text);
// Drops from both ends every character that is neither an ASCII digit nor "-".
[[nodiscard]] std::string pasted_amount(std::string_view text);
// Unicode scalar values in valid UTF-8 text.
[[nodiscard]] std::size_t characters(std::string_view text);

enum class Kind { FreeText, Name, Symbol, Amount };

struct Limits {
    std::size_t typed;
    std::size_t pasted;
};
[[nodiscard]] Limits limits(Kind);
[[nodiscard]] bool accepts(Kind, char32_t typed);

// One key-down as the editor sees it.
struct Key {
    std::string name;                     // "a", "enter", "space", "left", "backspace" ...
    std::optional<std::string> character; // what the key produces, if anything
    bool control = false;
    bool option = false;
    bool shift = false;
    bool command = false;
    bool character_input = false; // delivered for character input, not as a raw key-down
    std::uint64_t native_id = 0;  // the platform's id of the key-down being handled, 0 none
};

// The entry as the workspace holds it.
struct Entry {
    std::string& input;
    Cursor& cursor;
    bool& select_all; // the whole text shows as selected until the next key or press
};

// What the caller still has to do after a key went through `edit`.
struct Outcome {
    bool consumed = false;             // stop the key's propagation
    bool enter = false;                // the Enter command: the page decides what it does
    bool changed = false;              // the entry text changed: clear the notice
    bool committed = false;            // the caret was placed: take the focus, redraw
    std::optional<std::string> copied; // plain text to put on the clipboard
    std::optional<std::string> notice; // a failed paste: show it and redraw
};

using ReadClipboard = std::function<std::optional<std::string>()>;
using ReadsAmount = std::function<bool(std::string_view)>;

// Edits the entry for one key of a field of `kind` at `now`, from which the caret blinks.
// `focused` says whether the root view holds the keyboard focus: Enter, space and caret
// motions need it. `reads_amount` decides whether a pasted amount is one the app can read.
Outcome edit(Entry, const Key&, Kind, bool focused, Clock::time_point now, const ReadClipboard&,
             const ReadsAmount& reads_amount);

} // namespace text_field
