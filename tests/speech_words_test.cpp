/*
 * Tests the word-level readers that speech parsing is built from: command words, numbers, amounts,
 * price units and instruments. Most cases take the same path, in which Spoken normalises the raw
 * text and splits it into words, a reader receives those words, and its result is compared with
 * the expected text or with no reading at all. The amount readers are tested separately because
 * they accept different phrases, so one input may read in one and fail in another.
 */
#include "src/speech.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A request's normalised text with its words, built in place: the words point into the text.
struct Spoken {
    std::string text;
    // Must stay declared after text: members are initialised in order of declaration, and tokenize
    // needs the finished text to point into.
    std::vector<std::string_view> words;
    explicit Spoken(std::string_view raw) : text(speech::normalize(raw)), words(speech::tokenize(text)) {}
    // A copied words would still point into the text of the original. Deleting the copy also
    // leaves the type without a move, which could break the views in the same way.
    Spoken(const Spoken&) = delete;
};

// The bar makes the word boundaries visible, so "dos|mil" cannot be mistaken for one word with a
// space in it. No words give an empty text.
std::string joined(speech::Words words) {
    std::string out;
    for (auto word : words) out += (out.empty() ? "" : "|") + std::string(word);
    return out;
}

using Reader = std::optional<std::string> (*)(speech::Words);

struct ReadCase {
    std::string_view words;
    std::optional<std::string_view> expected; // nullopt: no reading
};

// Runs a reader over its cases after normalising each one, so "N.V.D.A" arrives in the form a real
// request would have. The ASSERT protects the dereference of c.expected below it. When it fails it
// leaves only this helper: the remaining cases of the table are skipped, but the calling test goes
// on with its next table.
void expect_readings(Reader read, std::span<const ReadCase> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        Spoken spoken(c.words);
        auto got = read(spoken.words);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << (got ? *got : "");
        if (got) {
            EXPECT_EQ(*got, *c.expected);
        }
    }
}

// Greetings go only together with the name, so "hola lumo" leaves nothing while "hola" stays.
// Stripping repeats at both ends: "hey lumy hola lumo pausa lumo" loses two greetings in front and
// the name behind, leaving "pausa". Both "u$s" and "US$" become "usd", but a lone "$" is kept as
// it is because it does not settle the currency.
TEST(SpeechWords, RequestsBecomeTheirCommandWords) {
    struct Case {
        std::string_view text, words;
    };
    const Case cases[] = {
        {"Ok Lumo, agregá NVDA por favor.", "agrega|nvda"},
        {"Lumo", ""},
        {"hola lumo", ""},
        {"hola", "hola"},
        {"che", "che"},
        {"Por favor, Lumo, pausa", "pausa"}, // the rules start over after each match
        {"hey lumy hola lumo pausa lumo", "pausa"},
        {"pausa por favor lumo", "pausa"},
        {"u$s 500", "usd|500"},
        {"500 US$", "500|usd"},
        {"$500", "$|500"},
        {"5%", "5|%"},
        {"compra 1.500, luego", "compra|1.500,|luego"}, // a word with digits keeps its punctuation
        {"compra 1.500,", "compra|1.500"},              // except at the very end of the text
        {"¿Cuánto vale el «dólar»?", "cuanto|vale|el|dolar"},
        {"Bajá \u22125 %", "baja|-5|%"},
        {"agregá\u00a0NVDA\u2003 ya", "agrega|nvda|ya"}, // no-break and em spaces split words
        {"ÉL DÓLAR Ñandú Pingüino", "el|dolar|ñandu|pinguino"},
        {" \u201cpausa\u201d … ", "pausa"},
        {"…", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Spoken spoken(c.text);
        EXPECT_EQ(joined(speech::command(spoken.words)), c.words);
    }
}

TEST(SpeechWords, SmallNumbersAndDigits) {
    struct Case {
        std::string_view word;
        std::optional<int> value;
    };
    // These words go to small_number directly, without Spoken, so they are written as normalising
    // would leave them. "cien" is a number by itself, while "ciento" needs something after it and
    // so has no value here.
    const Case small[] = {{"cero", 0},
                          {"veintinueve", 29},
                          {"un", 1},
                          {"una", 1},
                          {"noventa", 90},
                          {"cien", 100},
                          {"ciento", std::nullopt},
                          {"treintaiuno", std::nullopt},
                          {"5", std::nullopt}};
    for (const auto& c : small) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(speech::small_number(c.word), c.value);
    }
    // A tens word and a unit are added around "y", so "cuarenta y dos" is 40 + 2 = 42. What
    // follows "y" must be a unit, hence no reading for "treinta y cien".
    const ReadCase digits[] = {
        {"cuarenta y dos", "42"},
        {"veinte y uno", std::nullopt}, // 20 is not one of the tens that take "y"
        {"cien", "100"},
        {"1.500", "1.500"}, // a word with digits stays as it is
        {"treinta y cien", std::nullopt},
        {"noventa y nueve", "99"},
        {"dos tres", std::nullopt},
        {"", std::nullopt},
    };
    expect_readings(speech::digits, digits);
}

// A group is a hundreds word, a rest from 1 to 99, or both: "doscientos cuarenta y dos" is 200 +
// 42 = 242 and "novecientos 99" is 900 + 99 = 999. "quinientos" may stand alone but "ciento" may
// not. Figures are held to the same range, which rules out 0 and 1000.
TEST(SpeechWords, SpokenGroupsFromOneToNineHundredNinetyNine) {
    struct Case {
        std::string_view words;
        std::optional<int> value;
    };
    const Case cases[] = {
        {"ciento veinte", 120},
        {"quinientos", 500},
        {"ciento", std::nullopt},
        {"trescientos mil", std::nullopt}, // the rest must be 1 to 99
        {"999", 999},
        {"1000", std::nullopt},
        {"0", std::nullopt},
        {"+7", 7},
        {"-7", std::nullopt},
        {"doscientos cuarenta y dos", 242},
        {"ciento cien", std::nullopt},
        {"novecientos 99", 999},
        {"1.5", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        Spoken spoken(c.words);
        EXPECT_EQ(speech::spoken_group(spoken.words), c.value);
    }
}

// The result is text with a decimal comma, without grouping dots or trailing zeros. A scale word
// multiplies what precedes it, so "dos coma cinco mil" is 2.5 x 1000 = 2500. Digits after "coma"
// are read in turn: "cinco seis siete" gives 567. "menos" may not precede a number that already
// has a sign, and zero stays "0" without one.
TEST(SpeechWords, Amounts) {
    const ReadCase cases[] = {
        {"menos cinco", "-5"},
        {"menos mil", "-1000"},
        {"tres millones", "3000000"},
        {"dos coma cinco mil", "2500"},
        {"uno coma cero cinco", "1,05"},
        {"2,50", "2,5"},
        {"1.500", "1500"},
        {"1,5 millones", "1500000"},
        {"menos -5", std::nullopt},
        {"menos +5", std::nullopt},
        {"dos coma", std::nullopt},
        {"coma cinco", std::nullopt},
        {"dos coma cinco seis siete", "2,567"},
        {"dos coma veinte y", std::nullopt},
        {"menos", std::nullopt},
        {"millones", std::nullopt},
        {"menos cero", "0"},
        {"79228162514264337593543950335 millones", std::nullopt}, // past the largest decimal
        {"doce manzanas", std::nullopt},
    };
    expect_readings(speech::amount, cases);

    // Only a word in the middle of a request keeps a trailing comma.
    const std::string_view comma_after[] = {"1.500,"};
    EXPECT_FALSE(speech::amount(comma_after));
}

// This reader also adds the parts of a spoken number: "veinte mil trescientos cuarenta" is 20 x
// 1000 + 340 = 20340. Commas are judged by their count, so the two in "1,000,000" separate
// thousands while the one in "1,000" starts the decimals and gives 1. Figures split by spaces join
// only in full groups of three, as in "1 500 000" but not "1 50".
TEST(SpeechWords, DictatedAmounts) {
    const ReadCase cases[] = {
        {"1,000,000", "1000000"}, // English thousands separators from a recogniser
        {"1,000,000,", "1000000"},
        {"2,5", "2,5"},
        {"1.000,5", "1000,5"},
        {"1,000", "1"}, // one comma is a decimal comma
        {"un millon", "1000000"},
        {"dos millones", "2000000"},
        {"dos coma cinco millones", "2500000"},
        {"dos mil quinientos", "2500"},
        {"mil doscientos", "1200"},
        {"mil", "1000"},
        {"doscientos mil", "200000"},
        {"veinte mil trescientos cuarenta", "20340"},
        {"mil ciento", std::nullopt}, // the units after "mil" must read
        {"1 500 000", "1500000"},
        {"1 50", std::nullopt},
        {"quinientos", "500"},
        {"ciento veinte", "120"},
        {"dos coma cinco", "2,5"},
        {"uno coma cero cinco", "1,05"},
        {"ciento veinte coma cinco", "120,5"},
        {"mil doscientos coma cinco", std::nullopt}, // only limit prices read this one
        {"700", "700"},
        {"nada", std::nullopt},
    };
    expect_readings(speech::dictated_amount, cases);
}

// Here "mil doscientos coma cinco" does read, as 1000 + 200 + 0.5. The result is a decimal rather
// than text, so these cases need their own loop and are written with a point.
TEST(SpeechWords, LimitAmountsReadThousandsBeforeADecimalComma) {
    struct Case {
        std::string_view words;
        std::optional<std::string_view> value;
    };
    const Case cases[] = {
        {"mil doscientos coma cinco", "1200.5"},
        {"dos mil coma veinticinco", "2000.25"},
        {"1.500", "1500"},
        {"dos mil", "2000"},
        {"mil coma", std::nullopt},
        {"nada", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        Spoken spoken(c.words);
        auto got = speech::limit_amount(spoken.words);
        ASSERT_EQ(got.has_value(), c.value.has_value());
        if (got) {
            EXPECT_EQ(got->normalized().text(), *c.value);
        }
    }
}

// Only the unit is taken off; the number comes back as unread words, so "mil verdes" leaves "mil".
// The unit may stand before or after the number, and may be spelled out as in "u s d". A lone "$"
// is removed too, but leaves the currency open.
TEST(SpeechWords, PriceUnitsSplitTheCurrencyFromTheNumber) {
    struct Case {
        std::string_view words, number;
        std::optional<std::string_view> currency;
    };
    const Case cases[] = {
        {"500 pesos argentinos", "500", "ARS"},
        {"cien en dolares", "cien", "USD"},
        {"cien dolares", "cien", "USD"},
        {"$ 500", "500", std::nullopt},
        {"u$s 500", "500", "USD"},
        {"dolares 5", "5", "USD"},
        {"700 u s d", "700", "USD"},
        {"9 a r s", "9", "ARS"},
        {"10 dolares estadounidenses", "10", "USD"},
        {"mil verdes", "mil", "USD"},
        {"dos mil de pesos", "dos|mil", "ARS"},
        {"dos mil", "dos|mil", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        Spoken spoken(c.words);
        auto unit = speech::price_unit(spoken.words);
        EXPECT_EQ(joined(unit.number), c.number);
        EXPECT_EQ(unit.currency, c.currency);
    }
}

TEST(SpeechWords, Instruments) {
    // asset takes a name it does not know and returns it in capitals, as with "banco nacion", yet
    // refuses number words, figures and a choice between two instruments.
    const ReadCase assets[] = {
        {"nvda a la lista", "NVDA"},   {"acciones de tesla", "TSLA"},    {"de mercado libre", "MELI"},
        {"n v d a", "NVDA"},           {"banco nacion", "BANCO NACION"}, {"a mi lista", std::nullopt},
        {"nvda o tsla", std::nullopt}, {"cinco", std::nullopt},          {"100", std::nullopt},
        {"de", std::nullopt},
    };
    expect_readings(speech::asset, assets);

    // single_instrument is stricter: the same "banco nacion" gives nothing.
    const ReadCase singles[] = {
        {"la lista", std::nullopt}, {"de apple", "AAPL"},
        {"s i", std::nullopt},      {"banco nacion", std::nullopt}, // a two-word name outside the catalog
        {"para", std::nullopt},     {"ggal", "GGAL"},
    };
    expect_readings(speech::single_instrument, singles);

    // dictated_instrument also puts spelled letters together, by their Spanish names or as heard
    // in English: "doble ve ele de" is W, L, D. Words for the kind of instrument are dropped, even
    // when spelled as in "e te efe qqq", so "etf" alone leaves nothing to read.
    const ReadCase dictated[] = {
        {"el etf spy", "SPY"},
        {"es pi uai", "SPY"},
        {"s.p y", "SPY"},
        {"espai", "SPY"},
        {"la accion de i griega pe efe", "YPF"},
        {"ene ve de a", "NVDA"},
        {"n-v-d-a", "NVDA"},
        {"N.V.D.A", "NVDA"},
        {"doble ve ele de", "WLD"},
        {"doble pe", std::nullopt},
        {"el cedear de apple", "AAPL"},
        {"e te efe qqq", "QQQ"},
        {"para el bitcoin", "BTC"},
        {"precio", std::nullopt},
        {"a b c y d e f", std::nullopt}, // a list of several instruments
        {"etf", std::nullopt},
    };
    expect_readings(speech::dictated_instrument, dictated);
}

} // namespace
