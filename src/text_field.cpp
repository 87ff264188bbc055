/*
 * Applies one key press to a single-line entry. edit reads the selection from the entry's cursor,
 * plan_for turns the key into an operation, and the operation works on a local copy of the text
 * and selection. Only a successful change of text or caret is written back, through Cursor::place,
 * so a refused insertion or paste leaves the text and selection as they were. Offsets are UTF-8
 * bytes, while limits count characters.
 */
#include "src/strings.h"
#include "src/text_field.h"

#include <algorithm>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace text_field {

namespace {

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Moves an offset back to the start of the character it falls in.
std::size_t boundary(std::string_view text, std::size_t offset) {
    // Clamping first lets callers pass an offset left over from a longer text. The end of the text
    // counts as a boundary, so the loop needs no byte there.
    offset = std::min(offset, text.size());
    while (offset > 0 && offset < text.size() && is_continuation(text[offset])) --offset;
    return offset;
}

// Decodes the character at offset and moves offset past it. The offset must be below the text's
// size; callers check this first. Ill-formed bytes read as U+FFFD, but the offset still advances,
// so scanning loops end.
char32_t next_character(std::string_view text, std::size_t& offset) {
    UChar32 c = 0;
    auto i = static_cast<std::int32_t>(offset);
    U8_NEXT(text.data(), i, static_cast<std::int32_t>(text.size()), c);
    offset = static_cast<std::size_t>(i);
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

// Mirror of next_character: offset must be above zero and ends at the start of the character it
// returns.
char32_t previous_character(std::string_view text, std::size_t& offset) {
    UChar32 c = 0;
    auto i = static_cast<std::int32_t>(offset);
    U8_PREV(text.data(), 0, i, c);
    offset = static_cast<std::size_t>(i);
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

bool is_alphanumeric(char32_t c) {
    // Setting bit 0x20 turns an ASCII capital into its small letter, so one range covers both: 'A'
    // is 0x41 and becomes 0x61.
    if (c < 0x80) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    auto type = u_charType(static_cast<UChar32>(c));
    return u_isUAlphabetic(static_cast<UChar32>(c)) || type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER ||
           type == U_OTHER_NUMBER;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool has_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size();)
        if (is_control_character(next_character(text, i))) return true;
    return false;
}

// The anchor stays where the selection began and the head is the moving end, so head may be
// smaller than anchor. start and end put them in order for slicing.
struct Selection {
    std::size_t anchor;
    std::size_t head;
    std::size_t start() const { return std::min(anchor, head); }
    std::size_t end() const { return std::max(anchor, head); }
    bool empty() const { return anchor == head; }
};

// select_all wins over the stored offsets. If the input was replaced without placing the cursor,
// the snapshot differs and the stale offsets are dropped for a caret at the end.
Selection current_selection(const Entry& entry) {
    auto size = entry.input.size();
    if (entry.select_all) return {0, size};
    if (entry.cursor.snapshot != entry.input) return {size, size};
    return {boundary(entry.input, entry.cursor.anchor), boundary(entry.input, entry.cursor.head)};
}

std::string replaced(std::string_view text, Selection selection, std::string_view with) {
    std::string result(text.substr(0, selection.start()));
    result += with;
    result += text.substr(selection.end());
    return result;
}

enum class Operation { None, Delete, Move, SelectAll, Copy, Cut, Paste, Insert, Enter };

struct Plan {
    Operation operation = Operation::None;
    std::optional<Motion> motion;
    std::string inserted;
};

// The order of the tests matters. Backspace and delete also have a motion, so they are taken
// before the motion branch, which would otherwise only move the caret. A default Plan means the
// key is not for the entry, and edit then leaves it unconsumed.
Plan plan_for(const Key& key, bool focused, Selection selection) {
    auto motion = Motion::for_key(key.name, key.command, key.option || key.control);
    if (key.name == "backspace" || key.name == "delete") return {Operation::Delete, motion, {}};
    if (motion) return focused ? Plan{Operation::Move, motion, {}} : Plan{};
    if (key.control || key.command) {
        if (key.name == "a") return {Operation::SelectAll, {}, {}};
        if (key.name == "c") return selection.empty() ? Plan{} : Plan{Operation::Copy, {}, {}};
        if (key.name == "x") return selection.empty() ? Plan{} : Plan{Operation::Cut, {}, {}};
        if (key.name == "v") return {Operation::Paste, {}, {}};
        return {};
    }
    if (key.option) return {};
    if (key.name == "enter") return focused ? Plan{Operation::Enter, {}, {}} : Plan{};
    std::string inserted;
    // The produced character is preferred, as it can differ from the key's name. Otherwise a name
    // counts as text only when it is one character long, which keeps names such as "tab" from
    // being typed.
    if (key.character) inserted = *key.character;
    else if (key.name == "space") inserted = " ";
    else if (characters(key.name) == 1) inserted = key.name;
    if (inserted.empty()) return {};
    if (inserted == " " && !focused) return {};
    return {Operation::Insert, {}, std::move(inserted)};
}

constexpr std::string_view paste_notice = "Pegá un solo símbolo o nombre.";
constexpr std::string_view amount_notice = "Pegá un importe como 1.500,50.";

} // namespace

void Cursor::place(std::string_view text, std::size_t new_anchor, std::size_t new_head, Clock::time_point now) {
    anchor = boundary(text, new_anchor);
    head = boundary(text, new_head);
    // The comparison avoids copying the text when only the caret moved. The snapshot must equal
    // the entry's input afterwards, or current_selection will ignore both offsets.
    if (snapshot != text) snapshot = text;
    edited = now;
}

// Backspace and delete share the motions of left and right, so a deletion with Command or Option
// covers what the same arrow would cross. Command is tested before word and wins when both are
// held.
std::optional<Motion> Motion::for_key(std::string_view key, bool command, bool word) {
    if (key == "up" || key == "home") return Motion{Start};
    if (key == "down" || key == "end") return Motion{End};
    bool backward = key == "left" || key == "backspace";
    bool forward = key == "right" || key == "delete";
    if (!backward && !forward) return std::nullopt;
    if (command) return Motion{backward ? Start : End};
    if (word) return Motion{backward ? PreviousWord : NextWord};
    return Motion{backward ? PreviousCharacter : NextCharacter};
}

std::size_t step(std::string_view text, std::size_t position, Motion motion) {
    position = boundary(text, position);
    switch (motion.code) {
    case Motion::PreviousCharacter:
        if (position > 0) previous_character(text, position);
        return position;
    case Motion::NextCharacter:
        if (position < text.size()) next_character(text, position);
        return position;
    // Skips separators first, then the word before them. In "vender 10 " from offset 10, the first
    // loop stops at 9 and the second at 7, before the "1". Each character is read through a copy
    // of the offset, so the one that ends a loop is not crossed.
    case Motion::PreviousWord: {
        while (position > 0) {
            auto before = position;
            if (is_word_character(previous_character(text, before))) break;
            position = before;
        }
        while (position > 0) {
            auto before = position;
            if (!is_word_character(previous_character(text, before))) break;
            position = before;
        }
        return position;
    }
    // The caret lands after the next word, not at its start: from offset 0 in "vender 10" it goes
    // to 6, and from there to 9.
    case Motion::NextWord: {
        while (position < text.size()) {
            auto after = position;
            if (is_word_character(next_character(text, after))) break;
            position = after;
        }
        while (position < text.size()) {
            auto after = position;
            if (!is_word_character(next_character(text, after))) break;
            position = after;
        }
        return position;
    }
    case Motion::Start: return 0;
    case Motion::End: break;
    }
    return text.size();
}

bool is_word_character(char32_t c) {
    if (c < 0x80) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    auto code = static_cast<UChar32>(c);
    if (c >= 0xAA && u_isUAlphabetic(code)) return true;
    auto type = u_charType(code);
    return c >= 0xB2 && (type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER);
}

bool is_control_character(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// Empty text and a lone "-" pass, since typing has to go through them. For "-1.500,50" the scan
// stops at the comma and checks "50"; a second comma or more than eight decimals fails. Dots may
// stand anywhere before the comma, because grouping is not checked here.
bool is_amount_prefix(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-') ++i;
    while (i < text.size() && (is_ascii_digit(text[i]) || text[i] == '.')) ++i;
    if (i == text.size()) return true;
    if (text[i] != ',') return false;
    auto fraction = text.substr(i + 1);
    return fraction.size() <= 8 && std::ranges::all_of(fraction, is_ascii_digit);
}

std::string pasted_amount(std::string_view text) {
    auto kept = [](char c) { return is_ascii_digit(c) || c == '-'; };
    auto first = std::ranges::find_if(text, kept);
    if (first == text.end()) return {};
    // base() of the reverse iterator points just past the last kept character, which is the end
    // the copy needs. "$ 1.500,50 ARS" gives "1.500,50"; separators between the kept ends survive.
    auto last = std::find_if(text.rbegin(), text.rend(), kept).base();
    return std::string(first, last);
}

std::size_t characters(std::string_view text) {
    return static_cast<std::size_t>(std::ranges::count_if(text, [](char c) { return !is_continuation(c); }));
}

// Both numbers cap the whole resulting entry, not just the added part. For the short kinds a paste
// may leave 48 characters while typing stops at 24.
Limits limits(Kind kind) {
    if (kind == Kind::FreeText) return {240, 240};
    return {24, 48};
}

bool accepts(Kind kind, char32_t c) {
    switch (kind) {
    case Kind::FreeText: return !is_control_character(c);
    case Kind::Name: return is_alphanumeric(c) || c == ' ' || c == '.' || c == '-' || c == '_';
    case Kind::Symbol: return is_alphanumeric(c) || c == ' ' || c == '.' || c == '-';
    case Kind::Amount: return (c >= '0' && c <= '9') || c == ',' || c == '.' || c == '-';
    }
    return false;
}

namespace {

// The clipboard's text over the selection, cleaned for the kind; false leaves the entry as it is,
// with a notice, when the result would not fit or read.
bool paste(std::string& text, Selection& selection, Kind kind, std::string_view pasted, const ReadsAmount& reads_amount,
           Outcome& outcome) {
    // The cleaned text is tried over the selection first. Nothing is written to text or selection
    // until one of the two attempts succeeds.
    std::string clean;
    if (kind == Kind::Amount) clean = pasted_amount(pasted);
    else if (kind == Kind::Symbol) clean = strings::upper(strings::trimmed_ascii_space(pasted));
    else clean = strings::trimmed_ascii_space(pasted);
    auto combined = replaced(text, selection, clean);
    bool fits = !clean.empty() && !has_control_character(clean) && characters(combined) <= limits(kind).pasted;
    // The whole entry has to read as an amount, not just the pasted part. For this kind
    // reads_amount must hold a function, since calling an empty std::function throws.
    if (fits && kind == Kind::Amount) fits = reads_amount(combined);
    if (fits) {
        auto caret = selection.start() + clean.size();
        text = std::move(combined);
        selection = {caret, caret};
    } else if (kind == Kind::Amount && !clean.empty() && reads_amount(clean)) {
        // An amount that does not combine with what is there, but reads by itself, replaces the
        // entire entry. Moving it in first makes text.size() the new caret position.
        text = std::move(clean);
        selection = {text.size(), text.size()};
    } else {
        outcome.notice = std::string(kind == Kind::Amount ? amount_notice : paste_notice);
        return false;
    }
    return true;
}

// The typed characters over the selection; false when the kind refuses one of them or the result.
bool insert(std::string& text, Selection& selection, Kind kind, const std::string& typed) {
    // Case mapping comes before the checks and the caret sum because it can change the number of
    // bytes.
    auto inserted = kind == Kind::Symbol ? strings::upper(typed) : typed;
    for (std::size_t i = 0; i < inserted.size();)
        if (!accepts(kind, next_character(inserted, i))) return false;
    auto combined = replaced(text, selection, inserted);
    // Measured after the selection is replaced, so typing over a selected character still works in
    // a full entry.
    if (characters(combined) > limits(kind).typed) return false;
    if (kind == Kind::Amount && !is_amount_prefix(combined)) return false;
    auto caret = selection.start() + inserted.size();
    text = std::move(combined);
    selection = {caret, caret};
    return true;
}

} // namespace

// Entry is passed by value but holds references, so assignments to its members reach the caller's
// input, cursor and flag.
Outcome edit(Entry entry, const Key& key, Kind kind, bool focused, Clock::time_point now,
             const ReadClipboard& clipboard, const ReadsAmount& reads_amount) {
    auto selection = current_selection(entry);
    auto plan = plan_for(key, focused, selection);
    if (plan.operation == Operation::None) return {};

    Outcome outcome;
    outcome.consumed = true;
    // One native press can reach the handler twice; the second delivery changes nothing.
    if (!key.character_input) {
        // Raw key-downs with the id already stored are consumed without effect. An id of 0
        // identifies nothing and is never treated as a repeat; character input neither checks nor
        // updates the stored id.
        if (key.native_id != 0 && key.native_id == entry.cursor.key_down) return outcome;
        entry.cursor.key_down = key.native_id;
    }

    std::string text = entry.input;
    auto selected = [&] { return text.substr(selection.start(), selection.end() - selection.start()); };
    switch (plan.operation) {
    case Operation::None: return outcome;
    case Operation::Delete: {
        Selection range = selection;
        // With no selection the motion supplies the range. for_key always returns one for
        // backspace and delete, so the dereference holds. Backspace ends before the head and
        // delete after it, which start and end sort out. At the edge of the text the range is
        // empty and the text stays the same.
        if (range.empty()) range = {selection.head, step(text, selection.head, *plan.motion)};
        text = replaced(text, range, "");
        selection = {range.start(), range.start()};
        break;
    }
    case Operation::Move:
        if (key.shift) {
            // Only the head moves; the anchor stays, so the selection grows, shrinks or flips
            // around it.
            selection.head = step(text, selection.head, *plan.motion);
        } else if (plan.motion->code == Motion::PreviousCharacter && !selection.empty()) {
            // With a selection, a plain left or right collapses it to that side instead of
            // stepping a character further.
            selection = {selection.start(), selection.start()};
        } else if (plan.motion->code == Motion::NextCharacter && !selection.empty()) {
            selection = {selection.end(), selection.end()};
        } else {
            auto head = step(text, selection.head, *plan.motion);
            selection = {head, head};
        }
        break;
    case Operation::SelectAll: selection = {0, text.size()}; break;
    // Returning here skips the placement below, so copying keeps the selection and select_all as
    // they are.
    case Operation::Copy: outcome.copied = selected(); return outcome;
    case Operation::Cut:
        outcome.copied = selected();
        text = replaced(text, selection, "");
        selection = {selection.start(), selection.start()};
        break;
    case Operation::Paste: {
        auto pasted = clipboard ? clipboard() : std::nullopt;
        // An absent or empty clipboard ends quietly; a refused paste ends with the notice that
        // paste stored in outcome. The key counts as consumed in both cases.
        if (!pasted || !paste(text, selection, kind, *pasted, reads_amount, outcome)) return outcome;
        break;
    }
    case Operation::Insert:
        if (!insert(text, selection, kind, plan.inserted)) return outcome;
        break;
    case Operation::Enter: outcome.enter = true; return outcome;
    }

    // changed and committed differ: a caret motion, or typing "a" over a selected "a", commits
    // without a change.
    if (text != entry.input) {
        entry.input = std::move(text);
        outcome.changed = true;
    }
    // Must follow the assignment to input, because place takes its snapshot from it. Clearing
    // select_all afterwards lets the new offsets count again.
    entry.cursor.place(entry.input, selection.anchor, selection.head, now);
    entry.select_all = false;
    outcome.committed = true;
    return outcome;
}

} // namespace text_field
