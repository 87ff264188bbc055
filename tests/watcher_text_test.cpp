/*
 * Pins the text written for peso amounts and percentages: comma decimals, dots between thousands,
 * two places. Table rows are parsed to a Decimal, formatted and compared, with the input traced on
 * failure. A percentage also yields a trend, which has to agree with the printed text.
 */
#include "src/watcher.h"

#include <gtest/gtest.h>

#include <compare>
#include <string_view>

namespace {

using decimal::Decimal;

// Parsing from text keeps a tie such as 0.005 exact; a double could land on either side of the
// half.
Decimal amount(std::string_view text) { return Decimal::parse(text).value(); }

struct PesosCase {
    std::string_view value, text;
};
const PesosCase pesos_cases[] = {
    {"0", "0,00"},
    {"5", "5,00"},
    {"0.1", "0,10"},
    {"100", "100,00"},
    {"1000", "1.000,00"},
    {"1234.5", "1.234,50"},
    {"100000", "100.000,00"},
    {"1000000", "1.000.000,00"},
    {"1234567.891", "1.234.567,89"},
    {"12.345", "12,35"},
    {"-12.345", "\u221212,35"},
    {"0.005", "0,01"},
    {"0.004", "0,00"},
    {"-0.005", "\u22120,01"},
    {"-0.004", "0,00"},
    {"999.995", "1.000,00"},
    {"-1500", "\u22121.500,00"},
    {"0.00", "0,00"},
    {"79228162514264337593543950335", "79.228.162.514.264.337.593.543.950.335,00"},
    {"7922816251426433759354395033.5", "7.922.816.251.426.433.759.354.395.033,50"},
};

TEST(WatcherPesos, WritesTwoDecimalsWithThousandsDots) {
    for (const auto& c : pesos_cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(watcher::pesos(amount(c.value)), c.text);
    }
}

TEST(WatcherPesos, MinusIsTheThreeByteUnicodeSign) {
    // Split in two because a hex escape swallows following hex digits, so the 1 would join \x92.
    EXPECT_EQ(watcher::pesos(amount("-1")), "\xe2\x88\x92"
                                            "1,00");
}

struct PercentageCase {
    std::string_view value, text;
    std::strong_ordering trend;
};
const PercentageCase percentage_cases[] = {
    {"0", "0,00%", std::strong_ordering::equal},
    {"7", "+7,00%", std::strong_ordering::greater},
    {"1.234", "+1,23%", std::strong_ordering::greater},
    {"0.005", "+0,01%", std::strong_ordering::greater},
    {"0.004", "0,00%", std::strong_ordering::equal},
    {"-0.004", "0,00%", std::strong_ordering::equal},
    {"-0.005", "\u22120,01%", std::strong_ordering::less},
    {"-0.5", "\u22120,50%", std::strong_ordering::less},
    {"-12.345", "\u221212,35%", std::strong_ordering::less},
    {"1234.567", "+1.234,57%", std::strong_ordering::greater},
};

TEST(WatcherPercentage, WritesTheSignAndTrendOfTheRoundedValue) {
    for (const auto& c : percentage_cases) {
        SCOPED_TRACE(c.value);
        auto [text, trend] = watcher::percentage(amount(c.value));
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(trend, c.trend);
    }
}

} // namespace
