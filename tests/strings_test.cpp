#include "src/strings.h"
#include <gtest/gtest.h>

namespace {

struct TrimCase {
    std::string_view name, text, ascii, unicode;
};
constexpr TrimCase trim_cases[] = {
    {"empty", "", "", ""},
    {"only ASCII space", " \t\r\n\v\f", "", ""},
    {"both ends", "\t GGAL \n", "GGAL", "GGAL"},
    {"inner space kept", " Mi lista ", "Mi lista", "Mi lista"},
    {"no-break space", "\u00a0token\u00a0", "\u00a0token\u00a0", "token"},
    {"ideographic space", "\u3000clave", "\u3000clave", "clave"},
    {"accented letters stay", " ñandú ", "ñandú", "ñandú"},
};

TEST(Strings, TrimsTheWhiteSpaceItsNameSays) {
    for (const auto& c : trim_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(strings::trimmed_ascii_space(c.text), c.ascii);
        EXPECT_EQ(strings::trimmed_unicode_space(c.text), c.unicode);
    }
}

TEST(Strings, BlankAndCaseAreASCIIOnly) {
    EXPECT_TRUE(strings::blank(""));
    EXPECT_TRUE(strings::blank(" \t\r\n\v\f"));
    EXPECT_FALSE(strings::blank(" a "));
    EXPECT_FALSE(strings::blank("\u00a0")) << "a no-break space is text to the entry";
    EXPECT_TRUE(strings::equal_ignoring_ascii_case("Nasdaq", "NASDAQ"));
    EXPECT_FALSE(strings::equal_ignoring_ascii_case("NASDAQ", "NASDAQ "));
    EXPECT_FALSE(strings::equal_ignoring_ascii_case("ñ", "Ñ")) << "only ASCII letters fold";
}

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

} // namespace
