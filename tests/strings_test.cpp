/*
 * Tests the text helpers, mainly where ASCII and Unicode handling part ways, and the reader of
 * named word lists. Most tests walk a table whose rows give one input and the result expected from
 * each related function, so the differences between functions show up side by side. Several rows
 * hold invalid UTF-8 on purpose, to pin down which functions leave such bytes alone and which
 * replace them.
 */
#include "src/strings.h"
#include <gtest/gtest.h>
#include "src/word_lists.h"

namespace {

// One input with the result of both trims; the columns differ only where a white space character
// outside ASCII stands at an end.
struct TrimCase {
    std::string_view name, text, ascii, unicode;
};
// In the last row both trims must return the text untouched: the byte at each end is no complete
// character, so trimming stops there and never reaches the spaces further in.
constexpr TrimCase trim_cases[] = {
    {"empty", "", "", ""},
    {"only ASCII space", " \t\r\n\v\f", "", ""},
    {"both ends", "\t GGAL \n", "GGAL", "GGAL"},
    {"inner space kept", " Mi lista ", "Mi lista", "Mi lista"},
    {"no-break space", "\u00a0token\u00a0", "\u00a0token\u00a0", "token"},
    {"ideographic space", "\u3000clave", "\u3000clave", "clave"},
    {"accented letters stay", " ñandú ", "ñandú", "ñandú"},
    {"invalid UTF-8 ends the trim", "\xA0 x \xC2", "\xA0 x \xC2", "\xA0 x \xC2"},
};

TEST(Strings, TrimsTheWhiteSpaceItsNameSays) {
    for (const auto& c : trim_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(strings::trimmed_ascii_space(c.text), c.ascii);
        EXPECT_EQ(strings::trimmed_unicode_space(c.text), c.unicode);
    }
}

// An empty text counts as blank. The comparison folds case but does not trim, so a trailing space
// makes two names differ.
TEST(Strings, BlankAndCaseAreASCIIOnly) {
    EXPECT_TRUE(strings::blank(""));
    EXPECT_TRUE(strings::blank(" \t\r\n\v\f"));
    EXPECT_FALSE(strings::blank(" a "));
    EXPECT_FALSE(strings::blank("\u00a0")) << "a no-break space is text to the entry";
    EXPECT_TRUE(strings::equal_ignoring_ascii_case("Nasdaq", "NASDAQ"));
    EXPECT_FALSE(strings::equal_ignoring_ascii_case("NASDAQ", "NASDAQ "));
    EXPECT_FALSE(strings::equal_ignoring_ascii_case("ñ", "Ñ")) << "only ASCII letters fold";
}

// The limit counts characters, not bytes, and includes the ellipsis: "Compras" has 7, so a limit
// of 6 keeps 5 and adds the ellipsis. A text of exactly the limit is returned whole, as "ñandúes"
// is at 7.
TEST(Strings, ShortenedKeepsWholeCharactersAndEndsInAnEllipsis) {
    struct Case {
        std::string_view name, text;
        std::size_t limit;
        std::string_view expected;
    };
    const Case cases[] = {
        {"short enough", "Compra", 6, "Compra"},
        {"one too long", "Compras", 6, "Compr\u2026"},
        {"empty", "", 3, ""},
        {"two-byte characters count once", "ñandúes", 7, "ñandúes"},
        {"cut before a two-byte character", "aaaañandú", 6, "aaaañ\u2026"},
        {"four-byte characters", "\U0001F4C8\U0001F4C8\U0001F4C8", 2, "\U0001F4C8\u2026"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(strings::shortened(c.text, c.limit), c.expected);
    }
}

// The field ascii says whether the text is pure ASCII; ascii_upper is the result when only the
// letters a to z change.
struct CaseCase {
    std::string_view name, text;
    bool ascii;
    std::string_view lower, upper, ascii_upper;
};
// Mapping case can change the length, so a result must not be assumed to fit the size of its
// input: "straße" grows from 6 letters to 7 in capitals, and "İ" becomes an i followed by a
// combining dot. An invalid byte is replaced by lower and upper but passes through ascii_uppercase
// unchanged.
constexpr CaseCase case_cases[] = {
    {"ASCII", "Nyse:Spy 1.5", true, "nyse:spy 1.5", "NYSE:SPY 1.5", "NYSE:SPY 1.5"},
    {"Spanish letters", "Ñandú", false, "ñandú", "ÑANDÚ", "ÑANDú"},
    {"root locale, not Turkish", "istanbul İ", false, "istanbul i\u0307", "ISTANBUL İ", "ISTANBUL İ"},
    {"sharp s grows", "straße", false, "straße", "STRASSE", "STRAßE"},
    {"invalid UTF-8 becomes U+FFFD", "a\xFF", false, "a\uFFFD", "A\uFFFD", "A\xFF"},
};

TEST(Strings, MapsCaseWithTheRootLocaleOrOnlyInASCII) {
    for (const auto& c : case_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(strings::lower(c.text), c.lower);
        EXPECT_EQ(strings::upper(c.text), c.upper);
        EXPECT_EQ(strings::ascii_uppercase(c.text), c.ascii_upper);
        EXPECT_EQ(strings::is_ascii(c.text), c.ascii);
    }
    EXPECT_EQ(strings::utf8(strings::unicode("Galicia ñ €")), "Galicia ñ €");
    // The length is in UTF-16 units: ñ takes two bytes in UTF-8 and € three, but each is one unit
    // here.
    EXPECT_EQ(strings::unicode("ñ€").length(), 2) << "two UTF-16 units";
}

TEST(Strings, MeasuresTheWhiteSpaceCharacterAtAPlace) {
    // Places and results are in bytes. The no-break space fills bytes 3 and 4 and the ideographic
    // one bytes 6 to 8, so adding the result to the place steps over the character; 0 means there
    // is no white space there.
    constexpr std::string_view text = "a b\u00a0c\u3000d\xC2";
    EXPECT_EQ(strings::unicode_space_at(text, 0), 0u);
    EXPECT_EQ(strings::unicode_space_at(text, 1), 1u);
    EXPECT_EQ(strings::unicode_space_at(text, 3), 2u) << "no-break space";
    EXPECT_EQ(strings::unicode_space_at(text, 6), 3u) << "ideographic space";
    EXPECT_EQ(strings::unicode_space_at(text, 10), 0u) << "a cut sequence is no space";
}

// Each maximal invalid subpart becomes one U+FFFD, as Unicode recommends.
struct Utf8Case {
    std::string_view name, text;
    bool valid;
    std::string_view repaired;
};
// The cut sequence E2 80 is a correct beginning of a character, so its two bytes share one
// replacement. In ED A0 80 the second byte may not follow the first, so no longer beginning exists
// and each of the three bytes gets its own.
constexpr Utf8Case utf8_cases[] = {
    {"empty", "", true, ""},
    {"accented and wide", "ñandú \u3000 \U0001F600", true, "ñandú \u3000 \U0001F600"},
    {"stray continuation byte", "a\x80z", false, "a\uFFFDz"},
    {"sequence cut at the end", "a\xE2\x80", false, "a\uFFFD"},
    {"overlong slash", "\xC0\xAF", false, "\uFFFD\uFFFD"},
    {"encoded surrogate", "\xED\xA0\x80", false, "\uFFFD\uFFFD\uFFFD"},
    {"past U+10FFFF", "\xF4\x90\x80\x80", false, "\uFFFD\uFFFD\uFFFD\uFFFD"},
};

TEST(Strings, ChecksUtf8OrRepairsItWithReplacementCharacters) {
    for (const auto& c : utf8_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(strings::is_utf8(c.text), c.valid);
        EXPECT_EQ(strings::repaired_utf8(c.text), c.repaired);
    }
}

TEST(WordLists, ReadsEachNamedLineTrimmedAndSkipsCommentsAndOtherLines) {
    // The first line has a colon but is still a comment, and the last one ends without a line
    // break and must be read all the same. Trimming works around names and words only, so "bit
    // coin" keeps its inner space.
    const std::string_view text = "# a comment: with a colon\n"
                                  "\n"
                                  "BTC: bitcoin, bit coin ,b.t.c\n"
                                  "a line with no list\n"
                                  " SOL :solana";
    const auto lists = word_lists(text);
    // Ends the test on a wrong count, before the indexing below could go past the end.
    ASSERT_EQ(lists.size(), 2U);
    EXPECT_EQ(lists[0].name, "BTC");
    EXPECT_EQ(lists[0].words, (std::vector<std::string_view>{"bitcoin", "bit coin", "b.t.c"}));
    EXPECT_EQ(lists[1].name, "SOL");
    EXPECT_EQ(lists[1].words, (std::vector<std::string_view>{"solana"}));
    EXPECT_EQ(words_of(text, "SOL"), (std::vector<std::string_view>{"solana"}));
    // A name that is not in the text gives an empty list rather than an error.
    EXPECT_TRUE(words_of(text, "ETH").empty());
}

} // namespace
