/*
 * Checks how a text entry reacts to key presses, from the lowest rule up: which key maps to which
 * motion, where a motion lands, which amounts may be typed or pasted, and then whole edits. The
 * edit tests build a key with key(), hand it to Field::press, and read the text, caret and outcome
 * left in the Field. Field owns the state that text_field::edit works on, so presses on one Field
 * build on each other, while each table row starts with a new one. Offsets are byte positions in
 * UTF-8 text, so "ñ" moves a caret by two.
 */
#include "src/text_field.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "src/book.h"

namespace {

using text_field::Kind;
using text_field::Motion;

// "cmd+shift+left" -> the key-down the platform layer would deliver. A one-character name
// without Control, Option or Command also produces that character.
text_field::Key key(std::string_view chord) {
    // Modifiers are peeled off the front one at a time and what remains is the key's name. For
    // "cmd+shift+left" the loop sets command, then shift, and leaves "left".
    text_field::Key k;
    while (true) {
        auto plus = chord.find('+');
        // A plus sign at the very end is the key itself, not a separator: "cmd++" loses "cmd+" and
        // stops at "+", which becomes the name.
        if (plus == std::string_view::npos || plus + 1 == chord.size()) break;
        auto modifier = chord.substr(0, plus);
        if (modifier == "ctrl") k.control = true;
        else if (modifier == "opt") k.option = true;
        else if (modifier == "shift") k.shift = true;
        else if (modifier == "cmd") k.command = true;
        // This has to run for an unknown modifier too, or the loop would find the same plus sign
        // forever. Such a modifier is dropped without an error, so a misspelt one in a table tests
        // the bare key.
        chord.remove_prefix(plus + 1);
    }
    k.name = std::string(chord);
    // Counting characters rather than bytes lets "ñ" produce text. Named keys such as "space" or
    // "left" are longer than one character and get no character, so the editor has to recognise
    // them by name. Shift does not prevent a character.
    if (text_field::characters(k.name) == 1 && !k.control && !k.option && !k.command) k.character = k.name;
    return k;
}

bool reads_amount(std::string_view text) { return book::number(text).has_value(); }

// An entry together with everything the editor reads or reports around it. The first three members
// are the state an edit changes in place; clipboard is what a paste will find, with nullopt for an
// empty one; copied and notice collect what presses reported.
struct Field {
    std::string input;
    text_field::Cursor cursor;
    bool select_all = false;
    std::optional<std::string> clipboard;
    std::optional<std::string> copied;
    std::optional<std::string> notice;

    // The cursor is placed on `input` and not on `text`, which has already been moved from by the
    // time the body runs. Placing it also records the text as the cursor's snapshot, so the first
    // press does not take the entry for one changed from outside.
    Field(std::string text, std::size_t anchor, std::size_t head) : input(std::move(text)) {
        cursor.place(input, anchor, head, text_field::Clock::now());
    }
    // The text is copied into the other constructor on purpose: moving it could empty it before
    // the two size() arguments are evaluated, since their order is unspecified, and the caret
    // would land at 0 instead of at the end.
    explicit Field(std::string text) : Field(text, text.size(), text.size()) {}

    text_field::Outcome press(const text_field::Key& k, Kind kind, bool focused = true) {
        // The clipboard is passed as a function, which reads the member when it is called, so a
        // test can fill it at any time before the press.
        auto outcome = text_field::edit(
            {input, cursor, select_all}, k, kind, focused, text_field::Clock::now(), [this] { return clipboard; },
            reads_amount);
        // Only a press that reports something overwrites these two, so they hold the latest copied
        // text and notice even after later presses that report none.
        if (outcome.copied) copied = outcome.copied;
        if (outcome.notice) notice = outcome.notice;
        return outcome;
    }
    void type(std::string_view keys, Kind kind) {
        for (auto k : std::vector<std::string>{keys.begin(), keys.end()}) press(key(k), kind);
    }
};

// One key with its modifiers and the motion it stands for, where nullopt means the key is no
// motion. `word` is the state that Option or Control produces in the edit tests below.
struct MotionCase {
    std::string_view key;
    bool command, word;
    std::optional<Motion::Code> expected;
};
// Deleting keys share the motions of the arrows, because a deletion removes the text between the
// caret and where the motion would land. When both flags are set, command wins over word, as in
// the two rows with true, true for "backspace" and "delete". The vertical arrows, home and end
// ignore the flags.
constexpr MotionCase motion_cases[] = {
    {"left", false, false, Motion::PreviousCharacter},
    {"backspace", false, false, Motion::PreviousCharacter},
    {"right", false, false, Motion::NextCharacter},
    {"delete", false, false, Motion::NextCharacter},
    {"left", false, true, Motion::PreviousWord},
    {"backspace", false, true, Motion::PreviousWord},
    {"right", false, true, Motion::NextWord},
    {"delete", false, true, Motion::NextWord},
    {"left", true, false, Motion::Start},
    {"backspace", true, true, Motion::Start},
    {"right", true, false, Motion::End},
    {"delete", true, true, Motion::End},
    {"up", false, false, Motion::Start},
    {"home", true, true, Motion::Start},
    {"down", false, true, Motion::End},
    {"end", false, false, Motion::End},
    {"a", false, false, std::nullopt},
    {"enter", true, false, std::nullopt},
};

TEST(TextFieldMotion, KeysMapToMotions) {
    for (const auto& c : motion_cases) {
        SCOPED_TRACE(testing::Message() << c.key << " command " << c.command << " word " << c.word);
        auto got = Motion::for_key(c.key, c.command, c.word);
        // Stops the test on a mismatch, because the comparison below dereferences the expected
        // code whenever a motion was found.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(got->code, *c.expected);
        }
    }
}

// A motion from one byte offset to another. `from` may lie inside a character, as the last row of
// the table shows.
struct StepCase {
    std::string_view name, text;
    std::size_t from;
    Motion::Code motion;
    std::size_t expected;
};
// Going back over a word first skips what is not part of a word, then the word: from 5 in "uno,
// dos" it passes the space and the comma and stops at 0. Going forward is the mirror image: from 3
// in "ABC  DEF" it skips two spaces to 5 and ends at 8. Accented letters belong to words, so
// "ñandú" ends at 7, being five characters in seven bytes.
constexpr StepCase step_cases[] = {
    {"back at start stays", "abc", 0, Motion::PreviousCharacter, 0},
    {"back over two-byte ñ", "añ", 3, Motion::PreviousCharacter, 1},
    {"back over four-byte emoji", "a😀", 5, Motion::PreviousCharacter, 1},
    {"forward at end stays", "abc", 3, Motion::NextCharacter, 3},
    {"forward over two-byte ñ", "ñb", 0, Motion::NextCharacter, 2},
    {"forward over three-byte €", "€", 0, Motion::NextCharacter, 3},
    {"word back from end", "ABC DEF", 7, Motion::PreviousWord, 4},
    {"word back over spaces", "ABC DEF  ", 9, Motion::PreviousWord, 4},
    {"word back to start", "ABC", 2, Motion::PreviousWord, 0},
    {"word back over punctuation", "uno, dos", 5, Motion::PreviousWord, 0},
    {"word back through accented word", "año nuevo", 4, Motion::PreviousWord, 0},
    {"word forward", "ABC DEF", 0, Motion::NextWord, 3},
    {"word forward over spaces", "ABC  DEF", 3, Motion::NextWord, 8},
    {"word forward through ñ", "ñandú x", 0, Motion::NextWord, 7},
    {"superscript two is a word character", "x² y", 0, Motion::NextWord, 3},
    {"start", "abc", 2, Motion::Start, 0},
    {"end", "abc", 1, Motion::End, 3},
    {"inside a character snaps back first", "ñ", 1, Motion::NextCharacter, 2},
};

TEST(TextFieldStep, MovesOverWholeCharactersAndWords) {
    for (const auto& c : step_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text_field::step(c.text, c.from, Motion{c.motion}), c.expected);
    }
}

// Text an amount entry may hold while it is being typed, which is wider than what reads as a
// finished amount.
struct PrefixCase {
    std::string_view text;
    bool expected;
};
// Empty text, a lone minus and a trailing comma are allowed, since typing passes through them.
// Dots are not checked for grouping, so "-1.2.3,5" passes. Refused are a second comma, a minus
// anywhere but first, any other character and a ninth decimal: "1,12345678" could still be typed,
// "1,123456789" not.
constexpr PrefixCase prefix_cases[] = {
    {"", true},    {"-", true},        {"1.", true},     {"1.500", true}, {"1.500,12345678", true}, {"1,", true},
    {".5", true},  {"-1.2.3,5", true}, {"1,2,3", false}, {"1a", false},   {"1,123456789", false},   {"--1", false},
    {"1-", false}, {",5,", false},     {" 1", false},
};

TEST(TextFieldAmount, PrefixesOfArgentineAmounts) {
    for (const auto& c : prefix_cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text_field::is_amount_prefix(c.text), c.expected);
    }
}

// Cleaning cuts from both ends up to a digit or a minus and leaves the middle alone. "12 USD 5"
// has digits at both ends and comes back whole, so a later check has to refuse it; joining its
// digits would invent the amount 125.
TEST(TextFieldAmount, PastedAmountKeepsDigitsAndMinusAtTheEnds) {
    EXPECT_EQ(text_field::pasted_amount("$ 1.500,50 ARS"), "1.500,50");
    EXPECT_EQ(text_field::pasted_amount("USD -3"), "-3");
    EXPECT_EQ(text_field::pasted_amount("abc"), "");
    EXPECT_EQ(text_field::pasted_amount("12 USD 5"), "12 USD 5");
}

TEST(TextFieldCursor, PlaceCutsToTheTextAndToCharacterStarts) {
    text_field::Cursor cursor;
    // In "añb" the "ñ" takes bytes 1 and 2, so anchor 2 lies inside it and moves back to 1, while
    // head 99 is cut to the length, 4.
    cursor.place("añb", 2, 99, text_field::Clock::now());
    EXPECT_EQ(cursor.anchor, 1u);
    EXPECT_EQ(cursor.head, 4u);
    EXPECT_EQ(cursor.snapshot, "añb");
    EXPECT_TRUE(cursor.edited.has_value());
}

// A key press sequence on an entry: text and caret before, keys, text and caret after.
struct EditCase {
    std::string_view name;
    Kind kind;
    std::string_view text;
    // The anchor stays where a selection began and the head is the end that moves, so the head may
    // be the smaller one. Equal values mean a caret without a selection.
    std::size_t anchor, head;
    std::vector<std::string_view> keys;
    std::string_view expected;
    std::size_t expected_anchor, expected_head;
};

// A row's keys run in order on one entry. A backward selection, such as anchor 3 and head 1 in
// "abcd", is deleted like a forward one: bytes 1 to 3 go and the caret ends at 1. Typing stops at
// 24 characters, not bytes: 22 "ñ" in 44 bytes take two of the three more that are typed and end
// at 48.
const std::vector<EditCase> edit_cases = {
    {"symbols are upper-cased", Kind::Symbol, "", 0, 0, {"a", "b"}, "AB", 2, 2},
    {"names keep lower case", Kind::Name, "", 0, 0, {"ñ", "a", "n", "d", "ú"}, "ñandú", 7, 7},
    {"underscore only in names", Kind::Name, "", 0, 0, {"_"}, "_", 1, 1},
    {"underscore refused in symbols", Kind::Symbol, "A", 1, 1, {"_"}, "A", 1, 1},
    {"space typed", Kind::Symbol, "A", 1, 1, {"space", "b"}, "A B", 3, 3},
    {"free text takes punctuation", Kind::FreeText, "", 0, 0, {"¿", "?", "$"}, "¿?$", 4, 4},
    {"amount typed digit by digit",
     Kind::Amount,
     "",
     0,
     0,
     {"1", ".", "5", "0", "0", ",", "1", "2", "3", "4", "5", "6", "7", "8"},
     "1.500,12345678",
     14,
     14},
    {"ninth decimal refused", Kind::Amount, "1,12345678", 10, 10, {"9"}, "1,12345678", 10, 10},
    {"second comma refused", Kind::Amount, "", 0, 0, {"1", ",", "2", ","}, "1,2", 3, 3},
    {"letter refused in amount", Kind::Amount, "1", 1, 1, {"a"}, "1", 1, 1},
    {"insert replaces selection", Kind::Symbol, "ABCD", 1, 3, {"x"}, "AXD", 2, 2},
    {"backspace deletes a two-byte character", Kind::Name, "añ", 3, 3, {"backspace"}, "a", 1, 1},
    {"delete deletes forward", Kind::Name, "abc", 0, 0, {"delete"}, "bc", 0, 0},
    {"backspace at start does nothing", Kind::Name, "abc", 0, 0, {"backspace"}, "abc", 0, 0},
    {"backspace deletes the selection", Kind::Name, "abcd", 3, 1, {"backspace"}, "ad", 1, 1},
    {"option backspace deletes a word", Kind::FreeText, "ABC DEF", 7, 7, {"opt+backspace"}, "ABC ", 4, 4},
    {"control delete deletes a word forward", Kind::FreeText, "ABC DEF", 0, 0, {"ctrl+delete"}, " DEF", 0, 0},
    {"command backspace deletes to the start", Kind::FreeText, "ABC DEF", 5, 5, {"cmd+backspace"}, "EF", 0, 0},
    {"command delete deletes to the end", Kind::FreeText, "ABC DEF", 2, 2, {"cmd+delete"}, "AB", 2, 2},
    {"option left goes a word back", Kind::FreeText, "ABC DEF", 7, 7, {"opt+left"}, "ABC DEF", 4, 4},
    {"control right goes a word forward", Kind::FreeText, "ABC DEF", 0, 0, {"ctrl+right"}, "ABC DEF", 3, 3},
    {"left collapses a selection to its start", Kind::Name, "abcd", 3, 1, {"left"}, "abcd", 1, 1},
    {"right collapses a selection to its end", Kind::Name, "abcd", 3, 1, {"right"}, "abcd", 3, 3},
    {"left without selection steps back", Kind::Name, "abcd", 2, 2, {"left"}, "abcd", 1, 1},
    {"shift right extends over ñ at once", Kind::Name, "ñb", 0, 0, {"shift+right"}, "ñb", 0, 2},
    {"shift left extends backward", Kind::Name, "abc", 3, 3, {"shift+left", "shift+left"}, "abc", 3, 1},
    {"up goes to the start", Kind::Name, "abc", 2, 2, {"up"}, "abc", 0, 0},
    {"end goes to the end", Kind::Name, "abc", 0, 0, {"end"}, "abc", 3, 3},
    {"shift home selects to the start", Kind::Name, "abc", 2, 2, {"shift+home"}, "abc", 2, 0},
    {"command left goes to the start", Kind::Name, "abc", 2, 2, {"cmd+left"}, "abc", 0, 0},
    {"command a selects all", Kind::Name, "abc", 1, 1, {"cmd+a"}, "abc", 0, 3},
    {"control a selects all", Kind::Name, "abc", 1, 1, {"ctrl+a"}, "abc", 0, 3},
    {"cut removes the selection", Kind::Name, "abcd", 1, 3, {"cmd+x"}, "ad", 1, 1},
    {"25th symbol character refused",
     Kind::Symbol,
     "ABCDEFGHIJKLMNOPQRSTUVWX",
     24,
     24,
     {"y"},
     "ABCDEFGHIJKLMNOPQRSTUVWX",
     24,
     24},
    {"24 characters count, not bytes",
     Kind::Name,
     "ññññññññññññññññññññññ",
     44,
     44,
     {"ñ", "ñ", "ñ"},
     "ññññññññññññññññññññññññ",
     48,
     48},
};

TEST(TextFieldEdit, KeySequences) {
    for (const auto& c : edit_cases) {
        SCOPED_TRACE(c.name);
        Field field(std::string(c.text), c.anchor, c.head);
        for (auto k : c.keys) {
            auto outcome = field.press(key(k), c.kind);
            // Refused characters and deletions with nothing to delete must count as consumed too,
            // so that the key does not go on to do something else.
            EXPECT_TRUE(outcome.consumed) << k;
        }
        EXPECT_EQ(field.input, c.expected);
        EXPECT_EQ(field.cursor.anchor, c.expected_anchor);
        EXPECT_EQ(field.cursor.head, c.expected_head);
    }
}

TEST(TextFieldEdit, SelectAllIsReplacedByTheNextCharacter) {
    Field field("123");
    field.select_all = true;
    field.press(key("7"), Kind::Amount);
    // The whole "123" is replaced although the caret stands at its end, because the flag outranks
    // the cursor. The flag has to clear, or each further digit would replace the one before it.
    EXPECT_EQ(field.input, "7");
    EXPECT_FALSE(field.select_all);
}

TEST(TextFieldEdit, StaleSnapshotPutsTheCaretAtTheEnd) {
    Field field("ab", 0, 0);
    // The cursor still holds the snapshot "ab" with its caret at 0. The mismatch with the new text
    // makes that offset meaningless, so "q" goes to the end and not to the front.
    field.input = "xyz"; // the application filled the entry
    field.press(key("q"), Kind::Name);
    EXPECT_EQ(field.input, "xyzq");
}

TEST(TextFieldEdit, RefusedInsertionIsConsumedAndChangesNothing) {
    Field field("1,2");
    field.select_all = true;
    auto outcome = field.press(key("x"), Kind::Amount);
    EXPECT_TRUE(outcome.consumed);
    EXPECT_FALSE(outcome.changed);
    EXPECT_FALSE(outcome.committed);
    // The flag survives a refused key, so the next accepted one still replaces the whole text.
    EXPECT_TRUE(field.select_all);
}

TEST(TextFieldEdit, CopyNeedsASelection) {
    Field field("abc", 0, 0);
    // Without a selection neither copy nor cut is consumed, which leaves the chord free for others
    // to handle.
    EXPECT_FALSE(field.press(key("cmd+c"), Kind::Name).consumed);
    EXPECT_FALSE(field.press(key("ctrl+x"), Kind::Name).consumed);
    field.cursor.place(field.input, 0, 2, text_field::Clock::now());
    auto outcome = field.press(key("cmd+c"), Kind::Name);
    EXPECT_TRUE(outcome.consumed);
    EXPECT_FALSE(outcome.changed);
    EXPECT_EQ(field.copied, "ab");
    EXPECT_EQ(field.input, "abc");
    field.press(key("cmd+x"), Kind::Name);
    EXPECT_EQ(field.copied, "ab");
    EXPECT_EQ(field.input, "c");
}

TEST(TextFieldEdit, KeysThatAreLeftAlone) {
    struct Case {
        std::string_view key;
        bool focused;
    };
    // The first four are left alone even with focus. The last three are edits only when the entry
    // has focus; without it they may mean something to the rest of the page, and space is among
    // them although it would type a character.
    for (auto c : {Case{"cmd+q", true}, Case{"opt+a", true}, Case{"tab", true}, Case{"escape", true},
                   Case{"left", false}, Case{"enter", false}, Case{"space", false}}) {
        SCOPED_TRACE(c.key);
        Field field("ab");
        auto outcome = field.press(key(c.key), Kind::FreeText, c.focused);
        EXPECT_FALSE(outcome.consumed);
        EXPECT_EQ(field.input, "ab");
    }
}

TEST(TextFieldEdit, TypingWorksWithoutFocusAndDeletionToo) {
    Field field("ab");
    // Characters and backspace reach the entry even without focus, unlike the arrows, enter and
    // space in the test above.
    EXPECT_TRUE(field.press(key("c"), Kind::Name, false).committed);
    EXPECT_TRUE(field.press(key("backspace"), Kind::Name, false).committed);
    EXPECT_EQ(field.input, "ab");
}

TEST(TextFieldEdit, EnterIsReportedWithoutEditing) {
    Field field("ab");
    auto outcome = field.press(key("enter"), Kind::FreeText);
    EXPECT_TRUE(outcome.consumed);
    EXPECT_TRUE(outcome.enter);
    EXPECT_FALSE(outcome.committed);
}

// One key-down may arrive twice with the same native_id. The repeat is consumed but must not
// insert again, while a new id with the same letter is a real second press.
TEST(TextFieldEdit, SameNativeKeyDownChangesTheEntryOnce) {
    Field field("");
    auto k = key("a");
    k.native_id = 42;
    field.press(k, Kind::Name);
    auto second = field.press(k, Kind::Name);
    EXPECT_TRUE(second.consumed);
    EXPECT_EQ(field.input, "a");
    k.native_id = 43;
    field.press(k, Kind::Name);
    EXPECT_EQ(field.input, "aa");
    auto typed = key("b"); // character input carries no key-down to compare
    typed.native_id = 43;
    // With this flag the id is not compared, so "b" goes in although 43 was the id of the press
    // just before.
    typed.character_input = true;
    field.press(typed, Kind::Name);
    EXPECT_EQ(field.input, "aab");
}

// One paste over a given selection. A notice is what the user is told when the paste is refused;
// nullopt also requires that nothing was said.
struct PasteCase {
    std::string_view name;
    Kind kind;
    std::string_view text;
    std::size_t anchor, head;
    std::optional<std::string_view> clipboard;
    std::string_view expected;
    std::optional<std::string_view> notice;
};
// Pasting has its own limits: 30 characters fit although typing stops at 24, 50 do not, and "a/b"
// enters a name, but control characters inside the text are refused. An amount is cleaned first
// and tried at the caret. If the result could not be an amount, as "1,5" with "2,25" giving
// "1,52,25", the pasted amount replaces the entry.
const std::vector<PasteCase> paste_cases = {
    {"symbol trimmed and upper-cased", Kind::Symbol, "", 0, 0, "  spy \n", "SPY", std::nullopt},
    {"symbol of 30 characters fits", Kind::Symbol, "", 0, 0, std::string_view("ABCDEFGHIJABCDEFGHIJABCDEFGHIJ"),
     "ABCDEFGHIJABCDEFGHIJABCDEFGHIJ", std::nullopt},
    {"symbol of 50 characters refused", Kind::Symbol, "", 0, 0,
     std::string_view("ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJ"), "", "Pegá un solo símbolo o nombre."},
    {"pasted text ignores the typed character set", Kind::Name, "", 0, 0, "a/b", "a/b", std::nullopt},
    {"pasted control character refused", Kind::FreeText, "x", 1, 1, "a\tb", "x", "Pegá un solo símbolo o nombre."},
    {"blank paste refused", Kind::Name, "x", 1, 1, "   ", "x", "Pegá un solo símbolo o nombre."},
    {"paste replaces the selection", Kind::FreeText, "hola mundo", 5, 10, "che", "hola che", std::nullopt},
    {"empty clipboard does nothing", Kind::FreeText, "x", 1, 1, std::nullopt, "x", std::nullopt},
    {"amount cleaned of its currency", Kind::Amount, "3", 0, 1, "USD 1.250,75", "1.250,75", std::nullopt},
    {"amount inserted at the caret", Kind::Amount, "1.", 2, 2, "500", "1.500", std::nullopt},
    {"amount that breaks the entry replaces it", Kind::Amount, "1,5", 3, 3, "$ 2,25", "2,25", std::nullopt},
    {"letters are no amount", Kind::Amount, "3", 1, 1, "abc", "3", "Pegá un importe como 1.500,50."},
};

TEST(TextFieldEdit, Paste) {
    for (const auto& c : paste_cases) {
        SCOPED_TRACE(c.name);
        Field field(std::string(c.text), c.anchor, c.head);
        if (c.clipboard) field.clipboard = std::string(*c.clipboard);
        auto outcome = field.press(key("cmd+v"), c.kind);
        EXPECT_TRUE(outcome.consumed);
        EXPECT_EQ(field.input, c.expected);
        EXPECT_EQ(field.notice, c.notice ? std::optional<std::string>(*c.notice) : std::nullopt);
        // A refused paste and an empty clipboard leave the caret alone, so its position is checked
        // only after text went in.
        if (!c.notice && c.clipboard) {
            // What stood to the right of the head stays there, so the caret lies that many bytes
            // before the new end. In "hola mundo" the head is at 10 of 10, nothing follows it, and
            // the caret is at 8, the end of "hola che". The sum needs a head that is not before
            // the anchor.
            EXPECT_EQ(field.cursor.head, field.input.size() - (c.text.size() - c.head));
        }
    }
}

} // namespace
