/*
 * Checks the quantity of a simulated trade: how it is written, stepped, first chosen, labelled and
 * turned into a total, and the total of a purchase draft. Inputs are texts parsed into exact
 * decimals, and most results are compared as the Spanish text shown, with a decimal comma and dots
 * between thousands. An empty optional in a table is the expected refusal, for input outside the
 * range, a missing price or a product that cannot be held. The tests share no state and need no
 * window, so their order does not matter.
 */
#include "src/panel/simulation.h"
#include "src/simulation_quantity.h"

#include <gtest/gtest.h>
#include "src/panel/purchase_views.h"
#include "src/watcher.h"
#include "tests/quotes.h"

namespace {

using decimal::Decimal;
using Maybe = std::optional<std::string_view>;

// Dereferences the parse result unchecked, so the text must be a valid decimal written with a dot.
// Texts with a comma are what a user types and go to adjust as they are.
Decimal number(std::string_view text) { return *Decimal::parse(text); }

TEST(SimulationEntry, WritesThePlainDigitsWithTheirScaleAndAComma) {
    struct Case {
        std::string_view value, text;
    };
    const Case cases[] = {{"0.000001", "0,000001"}, {"2.50", "2,50"}, {"1000", "1000"}, {"6.00", "6,00"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(interactions::SimulationQuantity::entry(number(c.value)), c.text);
    }
}

TEST(SimulationAdjust, StepsInThePlaceTheValueIsWrittenIn) {
    struct Case {
        std::string_view text;
        std::int32_t step;
        Maybe entry; // the stepped quantity as the entry then shows it
    };
    // The step falls on the last written decimal, but never on the tenths: "0,125" goes to 0,126
    // and "0,5" to 0,51. A whole value steps by 1 and keeps its written scale, so "5,00" gives
    // 6,00. Going down from 1 would reach zero, so it drops to 0,99 instead. Where even the small
    // step would reach zero, as from "0,01", nothing comes back.
    const Case cases[] = {
        {"", 1, "1"},
        {"", -1, std::nullopt},
        {"5", 1, "6"},
        {"5,00", 1, "6,00"},
        {"5", -1, "4"},
        {"1", -1, "0,99"},
        {"1,00", -1, "0,99"},
        {"1", 1, "2"},
        {"0,5", 1, "0,51"},
        {"0,125", 1, "0,126"},
        {"0,125", -1, "0,124"},
        {"999,99", 1, "1000,00"},
        {"1.000", 1, std::nullopt},
        {"1000", -1, "999"},
        {"0,000001", -1, std::nullopt},
        {"0,01", -1, std::nullopt},
        {"1,0000000", 1, std::nullopt}, // seven written decimals lie outside the range
        {"abc", 1, std::nullopt},
        {"-2", 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.step > 0 ? " +" : " -"));
        auto stepped = interactions::SimulationQuantity::adjust(c.text, c.step);
        // Both sides must agree before the body dereferences them. The assertion ends the whole
        // test, so the rows after a failing one do not run.
        ASSERT_EQ(stepped.has_value(), c.entry.has_value());
        if (stepped) {
            EXPECT_EQ(interactions::SimulationQuantity::entry(*stepped), *c.entry);
        }
    }
}

TEST(SimulationInitial, LeastWholeQuantityThatReachesACent) {
    struct Case {
        std::string_view price;
        Maybe quantity;
    };
    // The product has to round up to 0.01, so it must reach 0.005: 0.004 takes 2 (0.008), and
    // 0.00001 takes 500. A price of 0.000001 would take 5000, above the maximum of 1.000 that the
    // quantity label names, so there is no quantity.
    const Case cases[] = {
        {"100", "1"},        {"0.005", "1"},       {"0.004", "2"},
        {"0.00001", "500"},  {"0.000005", "1000"}, {"0.000001", std::nullopt},
        {"0", std::nullopt}, {"-1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.price);
        auto least = interactions::SimulationQuantity::initial(number(c.price));
        ASSERT_EQ(least.has_value(), c.quantity.has_value());
        if (least) {
            EXPECT_EQ(*least, number(*c.quantity));
        }
    }
}

TEST(SimulationQuantityText, WholeQuantitiesGroupedOthersPlain) {
    struct Case {
        std::string_view value, text;
    };
    // Unlike the entry, which keeps 2,50 as written, this text drops trailing zeros: 0.50 becomes
    // 0,5. Thousands get their dot only in whole quantities, so 1234.5 stays 1234,5.
    const Case cases[] = {{"1000", "1.000"}, {"3", "3"}, {"3.00", "3"}, {"0.50", "0,5"}, {"1234.5", "1234,5"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(panel::simulation::quantity_text(number(c.value)), c.text);
    }
}

TEST(SimulationQuantityLabel, ShowsTheSizeOfBothSteps) {
    struct Case {
        std::optional<std::string_view> value;
        std::string_view label;
    };
    // The value 1 needs two sizes because down leads to 0,99 and up to 2. A missing value and one
    // above the range, such as 1001, both show the range itself.
    const Case cases[] = {
        {"5", "Cantidad · ±1"},
        {"5.00", "Cantidad · ±1"},
        {"0.25", "Cantidad · ±0,01"},
        {"0.125", "Cantidad · ±0,001"},
        {"1", "Cantidad · \u22120,01 / +1"},
        {"1.0", "Cantidad · \u22120,01 / +1"},
        {std::nullopt, "Cantidad · 0,000001 a 1.000"},
        {"1001", "Cantidad · 0,000001 a 1.000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or("none"));
        auto value = c.value ? std::optional(number(*c.value)) : std::nullopt;
        EXPECT_EQ(panel::simulation::quantity_label(value), c.label);
    }
}

// A quote of the shape the watcher makes: prices given as text, "" for none.
TEST(SimulationTotal, BuyAndSellOverQuoteShapes) {
    struct Case {
        std::string_view name;
        watcher::Quote quote;
        std::string_view quantity;
        Maybe buy, sell;
    };
    // The last price stands in for the sides only when a market quote has neither: with a buy
    // price alone, selling has no total. A crypto quote never falls back to it. Rounding comes
    // after the multiplication, so 3 × 0.001 = 0.003 gives nothing while 5 × 0.001 = 0.005 gives a
    // cent.
    const Case cases[] = {
        {"both sides", make_quote("NYSE:X:USD:", {.price = "600", .buy = "601", .sell = "599"}), "2", "USD 1.202,00",
         "USD 1.198,00"},
        {"last price only", make_quote("NYSE:X:USD:", {.price = "600"}), "2", "USD 1.200,00", "USD 1.200,00"},
        {"one side only", make_quote("BCBA:X:ARS:", {.price = "600", .buy = "601"}), "2", "ARS 1.202,00", std::nullopt},
        {"crypto without a sell price", make_quote("X", {.price = "100", .buy = "101"}), "1", "ARS 101,00",
         std::nullopt},
        {"crypto with only a last price", make_quote("X", {.price = "100"}), "1", std::nullopt, std::nullopt},
        {"a spoken limit prices both sides",
         make_quote("NYSE:X:ARS:", {.price = "600", .buy = "1500.50", .sell = "1500.50"}), "1", "ARS 1.500,50",
         "ARS 1.500,50"},
        {"3 × 0.001 rounds to nothing", make_quote("X", {.buy = "0.001", .sell = "0.001"}), "3", std::nullopt,
         std::nullopt},
        {"5 × 0.001 rounds up to a cent", make_quote("X", {.buy = "0.001", .sell = "0.001"}), "5", "ARS 0,01",
         "ARS 0,01"},
        {"no currency", make_quote("NYSE:X::", {.price = "600"}), "1", std::nullopt, std::nullopt},
        {"zero quantity", make_quote("NYSE:X:USD:", {.price = "600"}), "0", std::nullopt, std::nullopt},
        {"overflowing product", make_quote("NYSE:X:USD:", {.price = "79228162514264337593543950335"}), "2",
         std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto quantity = number(c.quantity);
        auto buy = interactions::SimulationQuantity::total(quantity, c.quote, true);
        auto sell = interactions::SimulationQuantity::total(quantity, c.quote, false);
        EXPECT_EQ(buy, c.buy ? std::optional<std::string>(*c.buy) : std::nullopt);
        EXPECT_EQ(sell, c.sell ? std::optional<std::string>(*c.sell) : std::nullopt);
    }
}

TEST(PurchaseDraftTotal, KeptQuantityTimesTheLimitElseTheQuantityTimesThePrice) {
    using panel::purchase_views::draft_total;
    // The middle argument changes its meaning with the first: beside a kept quantity it is the
    // limit, and without one it is the quantity, to be multiplied by the last argument. Here 3 ×
    // 1500.505 is taken and the 9 is ignored.
    EXPECT_EQ(draft_total(number("3"), number("1500.505"), number("9")), number("4501.515")) << "exact, unrounded";
    EXPECT_EQ(draft_total(std::nullopt, number("3"), number("1500.5")), number("4501.5"));
    EXPECT_EQ(draft_total(std::nullopt, number("3"), std::nullopt), std::nullopt);
    // The kept quantity and the limit are both present, so the missing price plays no part: the
    // result is empty because the product overflows.
    EXPECT_EQ(draft_total(number("79228162514264337593543950335"), number("2"), std::nullopt), std::nullopt);
}

} // namespace
