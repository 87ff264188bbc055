/*
 * Checks Decimal in two ways: against a table of expected results loaded from a text file, and
 * against short literal cases for limits, error texts and written forms. The table is read once,
 * on first use, and shared by the tests that go through check_oracle. That function compares
 * texts, so an arithmetic result must match in its number of places as well as in its value.
 * Failures are reduced to one mark there, while the literal cases check the exact error messages.
 */
#include "platform/decimal/decimal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <type_traits>
#include <vector>

namespace {

using decimal::Decimal;
using decimal::Midpoint;

// Equals 79228162514264337593543950335, the 29-digit literal that the limit cases below spell out.
constexpr decimal::uint128 mantissa_max = (decimal::uint128{1} << 96) - 1;

// Bad text is recorded as a non-fatal failure and zero is returned, so the calling test goes on.
// The streamed error() is evaluated only when the expectation fails, so it is not read from a
// successful parse.
Decimal number(std::string_view text) {
    auto parsed = Decimal::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text << ": " << parsed.error();
    return parsed.value_or(Decimal());
}

// Any error becomes "!", so a row expecting "!" matches a failure whatever its message says.
std::string shown(const std::expected<Decimal, std::string>& value) { return value ? value->text() : "!"; }

// The oracle table written at build time by decimal_oracle.py from Python's decimal module,
// grouped by operation; each row is the line's fields after the operation name.
using Rows = std::vector<std::vector<std::string>>;

const std::map<std::string, Rows>& oracle() {
    // A function-local static: the file is read on the first call only, and later calls get the
    // same map.
    static const std::map<std::string, Rows> table = [] {
        std::map<std::string, Rows> rows;
        // Without the variable the path is taken from the current directory. A file that cannot be
        // opened yields an empty map, which check_oracle then reports as missing rows.
        const char* binary = std::getenv("WEZ_BINARY_DIR");
        std::ifstream file(std::string(binary ? binary : ".") + "/tests/decimal_oracle_cases.txt");
        std::string line;
        while (std::getline(file, line)) {
            std::istringstream fields(line);
            std::string operation, field;
            fields >> operation;
            auto& row = rows[operation].emplace_back();
            while (fields >> field) row.push_back(field);
        }
        return rows;
    }();
    return table;
}

// Runs every row of one operation: `compute` gets the row's fields but the last and
// returns the text that the last field expects. Stops reporting after a few failures.
void check_oracle(const std::string& operation,
                  const std::function<std::string(const std::vector<std::string>&)>& compute) {
    auto found = oracle().find(operation);
    ASSERT_NE(found, oracle().end()) << "no oracle rows for " << operation;
    // Guards against a cut-short table passing with few rows. The ASSERT macros return from this
    // function only, so a test that calls it twice still runs its second operation.
    ASSERT_GT(found->second.size(), 1000u);
    int failures = 0;
    for (const auto& row : found->second) {
        std::string got = compute(row);
        if (got == row.back()) continue;
        ADD_FAILURE() << operation << " of row \"" << testing::PrintToString(row) << "\" gave " << got;
        if (++failures == 10) break;
    }
}

// Any name other than "even" selects AwayFromZero.
Midpoint midpoint(const std::string& name) { return name == "even" ? Midpoint::ToEven : Midpoint::AwayFromZero; }

std::uint32_t count(const std::string& text) { return std::uint32_t(std::stoul(text)); }

TEST(DecimalOracle, ParsesPlainAndScientificTextExactly) {
    check_oracle("parse", [](const auto& row) { return shown(Decimal::parse(row[0])); });
}

TEST(DecimalOracle, OrdersByValue) {
    check_oracle("compare", [](const auto& row) {
        Decimal a = number(row[0]), b = number(row[1]);
        auto order = a <=> b;
        // Equality and ordering are separate operators, so their agreement is checked on each row
        // as well.
        EXPECT_EQ(a == b, order == 0) << row[0] << " " << row[1];
        return std::to_string(order < 0 ? -1 : order > 0 ? 1 : 0);
    });
}

TEST(DecimalOracle, AddsAndSubtractsWithBankersRoundingOnlyWhenNeeded) {
    check_oracle("add", [](const auto& row) { return shown(number(row[0]).add(number(row[1]))); });
    check_oracle("subtract", [](const auto& row) { return shown(number(row[0]).subtract(number(row[1]))); });
}

TEST(DecimalOracle, MultipliesWithBankersRoundingOnlyWhenNeeded) {
    check_oracle("multiply", [](const auto& row) { return shown(number(row[0]).multiply(number(row[1]))); });
}

TEST(DecimalOracle, DividesToAtMostTwentyEightPlaces) {
    check_oracle("divide", [](const auto& row) { return shown(number(row[0]).divide(number(row[1]))); });
}

TEST(DecimalOracle, RoundsAndRescalesWithEitherMidpointRule) {
    // The fields are value, places and midpoint rule. round() gives a Decimal directly, while
    // rescale() can fail and so goes through shown().
    check_oracle("round", [](const auto& row) { return number(row[0]).round(count(row[1]), midpoint(row[2])).text(); });
    check_oracle("rescale",
                 [](const auto& row) { return shown(number(row[0]).rescale(count(row[1]), midpoint(row[2]))); });
}

TEST(DecimalOracle, FloorsCeilsAndNormalises) {
    check_oracle("floor", [](const auto& row) { return number(row[0]).floor().text(); });
    check_oracle("ceiling", [](const auto& row) { return number(row[0]).ceiling().text(); });
    check_oracle("normalized", [](const auto& row) { return number(row[0]).normalized().text(); });
}

TEST(DecimalParse, RefusesAnythingButOneNumber) {
    // The last text is the U+2212 minus sign followed by 1. Its literal is split because a hex
    // escape takes in as many hex digits as follow, so "\x921" would swallow the 1.
    for (std::string_view text : {"", "+", "-", ".", "e5", "1e", "1e+", "1.2.3", "--1", "+-1", " 1", "1 ", "1,5",
                                  "0x10", "1_000", "inf", "NaN", "1e5.5",
                                  "\xe2\x88\x92"
                                  "1"}) {
        EXPECT_FALSE(Decimal::parse(text).has_value()) << '"' << text << '"';
    }
}

TEST(DecimalParse, ReportsWhatDoesNotFit) {
    EXPECT_EQ(Decimal::parse("79228162514264337593543950336").error(), "decimal overflow");
    // A one with 29 zeros has 30 digits and exceeds the largest mantissa, and there is no negative
    // scale to hold it.
    EXPECT_EQ(Decimal::parse("1e29").error(), "decimal overflow");
    EXPECT_EQ(Decimal::parse("1e-29").error(), "more than 28 decimal places");
    // This exponent does not fit in 64 bits, and must still end as an overflow instead of wrapping
    // round to a small number.
    EXPECT_EQ(Decimal::parse("1e999999999999999999999").error(), "decimal overflow");
    // Zero has no digits to lose, so its scale is held at 28 places where 1e-29 is refused.
    EXPECT_EQ(number("0e-999999999999999999999").text(), "0.0000000000000000000000000000");
}

TEST(DecimalParts, CheckTheirLimits) {
    EXPECT_EQ(Decimal::from_parts(true, mantissa_max, 28)->text(), "-7.9228162514264337593543950335");
    EXPECT_FALSE(Decimal::from_parts(false, mantissa_max + 1, 0).has_value());
    EXPECT_FALSE(Decimal::from_parts(false, 1, 29).has_value());
    EXPECT_FALSE(Decimal::from_parts(true, 0, 2)->negative()); // zero carries no sign
    // The magnitude of INT64_MIN is 2^63, one more than an int64 can hold, so plain negation would
    // overflow.
    EXPECT_EQ(Decimal(INT64_MIN).text(), "-9223372036854775808");
    EXPECT_EQ(Decimal(INT64_MAX).text(), "9223372036854775807");
    // Checked at compile time, so that a binary fraction cannot slip into an amount unnoticed.
    static_assert(!std::is_constructible_v<Decimal, double>);
    static_assert(!std::is_convertible_v<float, Decimal>);
}

TEST(DecimalArithmetic, ReportsOverflowAndDivisionByZero) {
    // The largest mantissa at scale 0 has no decimal place left to give up, so any growth past it
    // must fail. It is also odd, which is why a tie under half-to-even goes up.
    Decimal max = *Decimal::from_parts(false, mantissa_max, 0);
    EXPECT_EQ(max.add(Decimal(1)).error(), "decimal overflow");
    EXPECT_EQ(max.negated().subtract(Decimal(1)).error(), "decimal overflow");
    EXPECT_EQ(max.multiply(number("1.1")).error(), "decimal overflow");
    EXPECT_EQ(max.divide(number("0.5")).error(), "decimal overflow");
    EXPECT_EQ(Decimal(1).divide(number("0.000")).error(), "division by zero");
    EXPECT_EQ(shown(max.add(number("0.5"))), "!"); // the midpoint rounds up to 2^96
    EXPECT_EQ(shown(max.add(number("0.49"))), max.text());
}

// At 28 places the digits end in 0335 with a 5 left over, and the tie goes to the even 0336, which
// is 2^96 and one too many. At 27 places ...033 followed by 55 rounds up to ...034, which fits.
TEST(DecimalArithmetic, DropsAnotherPlaceWhenRoundingReachesTwoToThe96) {
    // The exact product 7.92281625142643375935439503355 rounds to 2^96 at 28 places.
    EXPECT_EQ(shown(number("1.1447").multiply(number("6.9213036179142428228831965"))), "7.922816251426433759354395034");
}

TEST(DecimalArithmetic, KeepsTheScaleOfMoney) {
    // A sum takes the larger scale of its operands, and a product adds the two scales.
    EXPECT_EQ(number("1500.50").add(number("0.5"))->text(), "1501.00");
    EXPECT_EQ(number("1.0").multiply(number("1.0"))->text(), "1.00");
    // The quotient keeps the dividend's two places although 0.5 would be exact, and 1/8 below
    // grows to the three places it needs.
    EXPECT_EQ(number("1.00").divide(Decimal(2))->text(), "0.50");
    EXPECT_EQ(Decimal(1).divide(Decimal(8))->text(), "0.125");
    EXPECT_EQ(Decimal(1).divide(Decimal(3))->text(), "0.3333333333333333333333333333");
    EXPECT_EQ(Decimal(2).divide(Decimal(3))->text(), "0.6666666666666666666666666667");
    // Only 27 places here: with 28 the mantissa would have 30 digits, past the 96-bit limit.
    EXPECT_EQ(Decimal(100).divide(Decimal(3))->text(), "33.333333333333333333333333333");
}

TEST(DecimalText, WritesPlainDigitsWithTheScale) {
    for (std::string_view text : {"1500.50", "-0.125", "700", "0.00", "0"}) EXPECT_EQ(number(text).text(), text);
    EXPECT_EQ(number("-0.00").text(), "0.00");
    EXPECT_EQ(number(".5").text(), "0.5");
    EXPECT_EQ(number("2E+5").text(), "200000");
    EXPECT_EQ(number("1.5e-3").text(), "0.0015");
}

TEST(DecimalArgentine, WritesThousandsDotsADecimalCommaAndTheMinusSign) {
    // Equal bounds fix the places at two, padding shorter values and rounding longer ones.
    constexpr decimal::Notation cents{.min_places = 2, .max_places = 2};
    struct Case {
        std::string_view value;
        decimal::Notation notation;
        std::string_view text;
    };
    // The value -1234.567 stands twice to show what the notation changes: the default groups
    // thousands and writes U+2212, while plain has no dots and an ASCII hyphen. Both use the
    // decimal comma.
    const Case cases[] = {
        {"1500.5", cents, "1.500,50"},
        {"1000", {}, "1.000"},
        {"999", {}, "999"},
        {"1234567.891", cents, "1.234.567,89"},
        {"1.50", {}, "1,50"}, // the value's own places
        {"-1234.567", {}, "\u22121.234,567"},
        {"-1234.567", decimal::plain, "-1234,567"},
        {"-0.125", cents, "\u22120,13"}, // midpoints away from zero
        {"-0.004", cents, "0,00"},       // rounded to zero: no sign
        {"0.0000000000000000000000000001", {}, "0,0000000000000000000000000001"},
        {"0.0000000000000000000000000001", cents, "0,00"},
        // Padded as text: 79228162514264337593543950335.00 would not fit a mantissa.
        {"79228162514264337593543950335", cents, "79.228.162.514.264.337.593.543.950.335,00"},
    };
    for (const auto& c : cases) EXPECT_EQ(decimal::argentine(number(c.value), c.notation), c.text) << c.value;
}

TEST(DecimalOrder, ComparesByValueAcrossScalesAndSigns) {
    EXPECT_EQ(number("700"), number("700.00"));
    EXPECT_EQ(number("-0.0"), Decimal());
    EXPECT_LT(number("-1"), number("-0.9999999999999999999999999999"));
    // Mantissa 1 at scale 28 against 2^96 - 1 at scale 0: bringing both to one scale gives a
    // number of about 189 bits, more than a uint128 holds.
    EXPECT_LT(number("0.0000000000000000000000000001"), number("79228162514264337593543950335"));
    // The same mantissa on both sides, so only the scale decides.
    EXPECT_GT(number("79228162514264337593543950335"), number("7.9228162514264337593543950335"));
}

TEST(DecimalRound, KeepsFewerPlacesAndSignOfNonZero) {
    EXPECT_EQ(number("-0.004").round(2).text(), "0.00");
    // The default rule sends midpoints away from zero; the two cases after it pass ToEven, where
    // 1.005 goes down to 1.00 and 1.015 up to 1.02.
    EXPECT_EQ(number("-0.005").round(2).text(), "-0.01");
    EXPECT_EQ(number("1.005").round(2, Midpoint::ToEven).text(), "1.00");
    EXPECT_EQ(number("1.015").round(2, Midpoint::ToEven).text(), "1.02");
    // Asking for more places than the value has leaves it unpadded.
    EXPECT_EQ(number("0.12300").round(8).text(), "0.12300");
    EXPECT_EQ(number("-0.5").ceiling().text(), "0");
    EXPECT_EQ(number("-0.5").floor().text(), "-1");
}

} // namespace
