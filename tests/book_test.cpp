/*
 * Table-driven checks of the text helpers around a Book: reading amounts in Argentine notation,
 * writing them back, splitting instrument keys and moving keys within a list. Reading is strict
 * and gives nothing for doubtful input, while writing must produce text that the reader takes back
 * to the same value. Key splitting must cope with keys that have too few, empty or too many parts.
 */
#include "src/book.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

namespace {

using decimal::Decimal;

// Takes plain notation with a decimal point. A mistyped table entry throws here instead of passing
// as some other amount.
Decimal amount(std::string_view text) { return Decimal::parse(text).value(); }

struct NumberCase {
    std::string_view name, text;
    std::optional<std::string_view> amount; // plain text with the scale read; nullopt: refused
};
// Dots only group thousands and the comma starts the decimals, so 1.500 would be fifteen hundred
// and 1.5 is refused instead of guessed at. The largest amount has 29 digits; the last case has 30
// once its two decimals are counted, so it is refused rather than rounded.
const NumberCase number_cases[] = {
    {"empty", "", std::nullopt},
    {"only spaces", "   ", std::nullopt},
    {"grouped with spaces around", "  1.500,50 ", "1500.50"},
    {"ungrouped", "1500,50", "1500.50"},
    {"unicode white space around", "\u00a0\u30001.500,5\t\n", "1500.5"},
    {"plus", "+7", "7"},
    {"minus with percent", "-5%", "-5"},
    {"percent", "5%", "5"},
    {"repeated percent", "5%%", "5"},
    {"space before percent", "5 %", std::nullopt},
    {"eight decimals", "0,12345678", "0.12345678"},
    {"nine decimals", "0,123456789", std::nullopt},
    {"two commas", "1,2,3", std::nullopt},
    {"lone minus", "-", std::nullopt},
    {"lone plus", "+", std::nullopt},
    {"nothing before the comma", ",5", std::nullopt},
    {"trailing comma", "12,", "12"},
    {"dot as decimal point", "1.5", std::nullopt},
    {"two digits after a dot", "15.00", std::nullopt},
    {"four digits before a dot", "1234.567", std::nullopt},
    {"millions", "1.500.000", "1500000"},
    {"dot at the end", "1.500.", std::nullopt},
    {"dot before the comma", "1.500.,5", std::nullopt},
    {"leading dot", ".5", std::nullopt},
    {"two minus signs", "--5", std::nullopt},
    {"plus then minus", "+-5", std::nullopt},
    {"exponent", "1e3", std::nullopt},
    {"non-ascii digits", "\u0661\u0662", std::nullopt},
    {"sign after white space", "- 5", std::nullopt},
    // The minus local() writes, U+2212, reads as a minus sign.
    {"unicode minus", "\u22125", "-5"},
    {"unicode minus, grouped with decimals", "\u22121.500,50", "-1500.50"},
    {"unicode minus with percent", "\u22125%", "-5"},
    {"two unicode minus signs", "\u2212\u22125", std::nullopt},
    {"hyphen then unicode minus", "-\u22125", std::nullopt},
    {"lone unicode minus", "\u2212", std::nullopt},
    {"largest amount", "79.228.162.514.264.337.593.543.950.335", "79228162514264337593543950335"},
    {"beyond the largest amount", "79228162514264337593543950336", std::nullopt},
    {"too many digits for the decimals", "7922816251426433759354395033,55", std::nullopt},
};

// Compares the text, not the value, so that the number of decimals read is checked too: 1500,50
// must give 1500.50.
TEST(BookNumber, ReadsArgentineNotation) {
    for (const auto& c : number_cases) {
        SCOPED_TRACE(c.name);
        auto got = book::number(c.text);
        ASSERT_EQ(got.has_value(), c.amount.has_value()) << (got ? got->text() : "nothing");
        // A refused input has no amount to compare; the assertion above has already checked the
        // refusal.
        if (got) {
            EXPECT_EQ(got->text(), *c.amount);
        }
    }
}

struct LocalCase {
    std::string_view amount, text;
};
// Up to two significant decimals give the grouped form, padded or trimmed to two and with U+2212
// for a minus: 1.50000 becomes 1,50. An amount that needs more decimals is written in full,
// ungrouped and with a plain hyphen, so 1234.56789 becomes 1234,56789 and nothing is rounded away.
const LocalCase local_cases[] = {
    {"0", "0,00"},
    {"700", "700,00"},
    {"1500.5", "1.500,50"},
    {"1000000", "1.000.000,00"},
    {"-5", "\u22125,00"},
    {"-1500.50", "\u22121.500,50"},
    {"1.50000", "1,50"},
    {"0.005", "0,005"},
    {"0.00012345", "0,00012345"},
    {"1234.56789", "1234,56789"},
    {"-0.125", "-0,125"},
    {"12345678.100", "12.345.678,10"},
};

TEST(BookLocal, WritesTwoDecimalsOrAllOfThem) {
    for (const auto& c : local_cases) {
        SCOPED_TRACE(c.amount);
        EXPECT_EQ(book::local(amount(c.amount)), c.text);
    }
}

// Covers both written forms, since each has its own minus sign and only one groups thousands. An
// amount shown to the user can thus be entered again unchanged.
TEST(BookLocal, ReadsBackThroughNumber) {
    for (std::string_view text : {"1500,5", "0,001", "-5", "-1.500,5", "-0,125", "0,00000001", "-12.345.678,99", "0"}) {
        SCOPED_TRACE(text);
        auto first = book::number(text);
        ASSERT_TRUE(first.has_value());
        auto again = book::number(book::local(*first));
        ASSERT_TRUE(again.has_value()) << book::local(*first);
        // Equal in value only: 1500,5 comes back as 1.500,50, with one decimal more.
        EXPECT_EQ(*again, *first);
    }
    EXPECT_EQ(book::local(*book::number("1500,5")), "1.500,50");
    EXPECT_EQ(book::local(*book::number("0,001")), "0,001");
}

// A key without a colon is its own ticker. A market followed by nothing gives an empty one.
TEST(BookTicker, TakesTheSecondPartAsASliceOfTheKey) {
    const struct {
        std::string_view key, ticker;
    } cases[] = {
        {"NYSE:SPY:USD:ETF", "SPY"}, {"BTC", "BTC"}, {"BCBA:GGAL::", "GGAL"},
        {"NASDAQ:NVDA", "NVDA"},     {"BCBA:", ""},  {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        std::string_view got = book::ticker(c.key);
        EXPECT_EQ(got, c.ticker);
        // The result must point into the key's own characters, not into a copy that could be gone
        // by the time it is used. An empty result has no characters to place, so it is left out.
        if (!got.empty()) {
            EXPECT_GE(got.data(), c.key.data());
            EXPECT_LE(got.data() + got.size(), c.key.data() + c.key.size());
        }
    }
}

// The count is the number of colons plus one, so empty parts count: BCBA:GGAL:: has 4 and even the
// empty key has 1. A fifth part is counted but not named.
TEST(BookKeyParts, NamesEachPartOfBrokerAndCryptoKeys) {
    const struct {
        std::string_view key, market, ticker, currency, type;
        std::size_t count;
    } cases[] = {
        {"NYSE:SPY:USD:ETF", "NYSE", "SPY", "USD", "ETF", 4},
        {"BTC", "", "BTC", "", "", 1},
        {"BCBA:GGAL::", "BCBA", "GGAL", "", "", 4},
        {"NASDAQ:NVDA", "NASDAQ", "NVDA", "", "", 2},
        {"BCBA:GGAL:ARS", "BCBA", "GGAL", "ARS", "", 3},
        {":X", "", "X", "", "", 2},
        {"A:B:C:D:E", "A", "B", "C", "D", 5},
        {"", "", "", "", "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const auto parts = book::key_parts(c.key);
        EXPECT_EQ(parts.market, c.market);
        EXPECT_EQ(parts.ticker, c.ticker);
        EXPECT_EQ(parts.currency, c.currency);
        EXPECT_EQ(parts.type, c.type);
        EXPECT_EQ(parts.count, c.count);
        EXPECT_EQ(parts.crypto(), c.count == 1) << "only a key without a colon is a crypto asset's";
    }
}

// The third part is the currency once there are three or more, even if empty, and an empty one is
// shown as a dash. With fewer parts the currency falls back to ARS.
TEST(BookKeyParts, DecideTheCurrencyAndMarketTheViewsName) {
    const struct {
        std::string_view key, quoted, shown, market;
    } cases[] = {
        {"NYSE:SPY:USD:ETF", "USD", "USD", "NYSE"},
        {"BTC", "ARS", "ARS", "Cripto"},         // crypto assets are quoted in pesos
        {"BCBA:GGAL::", "", "\u2014", "BCBA"},   // a favourites key waiting for its quote
        {"NASDAQ:NVDA", "ARS", "ARS", "NASDAQ"}, // fewer than three parts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const auto parts = book::key_parts(c.key);
        EXPECT_EQ(parts.quoted_currency(), c.quoted);
        EXPECT_EQ(parts.shown_currency(), c.shown);
        EXPECT_EQ(parts.shown_market(), c.market);
    }
}

// The moved key ends at the index the target had before the move, which is why the direction
// decides the side: A onto C goes to index 2, after C, and D onto B goes to index 1, before B. An
// absent key or a move onto itself changes nothing.
TEST(BookReorder, MovesTheKeyIntoTheTargetsPlace) {
    using Keys = std::vector<std::string>;
    const struct {
        std::string_view name, moved, target;
        Keys after;
    } cases[] = {
        {"downwards lands after the target", "A", "C", {"B", "C", "A", "D"}},
        {"upwards lands before the target", "D", "B", {"A", "D", "B", "C"}},
        {"onto the neighbour below", "B", "C", {"A", "C", "B", "D"}},
        {"to the end", "A", "D", {"B", "C", "D", "A"}},
        {"to the start", "D", "A", {"D", "A", "B", "C"}},
        {"missing moved key", "X", "B", {"A", "B", "C", "D"}},
        {"missing target key", "A", "X", {"A", "B", "C", "D"}},
        {"same key", "B", "B", {"A", "B", "C", "D"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case because reorder changes the list in place.
        Keys keys = {"A", "B", "C", "D"};
        book::reorder(keys, c.moved, c.target);
        EXPECT_EQ(keys, c.after);
    }
}

// The first A leaves index 0 and goes to index 3, where C was. The second A stays between B and C.
TEST(BookReorder, UsesTheFirstOccurrenceOfRepeatedKeys) {
    std::vector<std::string> keys = {"A", "B", "A", "C"};
    book::reorder(keys, "A", "C");
    EXPECT_EQ(keys, (std::vector<std::string>{"B", "A", "C", "A"}));
}

} // namespace
