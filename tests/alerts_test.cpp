/*
 * Checks the helpers that move a price by a percentage, read the currency out of an instrument
 * key, and pick the instruments of a ticker from a list. The calls are independent and share no
 * state.
 */
#include "src/alerts.h"

#include <gtest/gtest.h>

namespace {

decimal::Decimal amount(std::string_view text) { return *decimal::Decimal::parse(text); }

// The step is a whole percentage, negative to go down: 700 with -5 gives 665.00.
struct OffsetCase {
    const char* price;
    int step;
    const char* expected; // nullptr: nothing
};

// Decimals depend on the size of the price: 105.105 is cut to two, while 0.129629619 keeps eight
// and becomes 0.12962962. A step of -100 would leave zero, and gives nothing.
TEST(AlertOffsetPrice, RoundsByMagnitudeAndRefusesNoMove) {
    const OffsetCase cases[] = {
        {"700", -5, "665.00"},       {"0.5", 5, "0.525"},
        {"0.00000001", -5, nullptr}, // 0.0000000095 rounds back to the price
        {"100.1", 5, "105.10"},      // 105.105 ties to even
        {"100.3", 5, "105.32"},      // 105.315 ties to even
        {"700", -100, nullptr},      {"0.12345678", 5, "0.12962962"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.price) + " " + std::to_string(c.step));
        auto got = alerts::offset_price(amount(c.price), c.step);
        if (!c.expected) {
            EXPECT_FALSE(got) << got->text();
            continue;
        }
        ASSERT_TRUE(got);
        EXPECT_EQ(got->text(), c.expected);
    }
}

TEST(AlertNativeCurrency, IsTheThirdPartOrPesosForCrypto) {
    EXPECT_EQ(alerts::native_currency("BTC"), "ARS");
    EXPECT_EQ(alerts::native_currency("NYSE:SPY:USD:ETF"), "USD");
    EXPECT_EQ(alerts::native_currency("BCBA:GGAL:ARS"), "ARS");
    EXPECT_EQ(alerts::native_currency("BCBA:GGAL::"), "");
    // A missing third part falls back to pesos, unlike the present but empty one above, which
    // stays empty.
    EXPECT_EQ(alerts::native_currency("NYSE:SPY"), "ARS");
}

TEST(AlertInstruments, NarrowByTickerCryptoAndCurrency) {
    const std::vector<std::string> spy = {"NYSE:SPY:USD:ETF", "BCBA:SPY:ARS:CEDEAR", "NASDAQ:AAPL:USD:STOCK"};
    using List = std::vector<std::string>;
    EXPECT_EQ(alerts::alert_instruments(spy, "spy", "USD"), List{"NYSE:SPY:USD:ETF"});
    EXPECT_EQ(alerts::alert_instruments(spy, "SPY", "ARS"), List{"BCBA:SPY:ARS:CEDEAR"});
    EXPECT_EQ(alerts::alert_instruments(spy, "SPY", std::nullopt), (List{"NYSE:SPY:USD:ETF", "BCBA:SPY:ARS:CEDEAR"}));
    EXPECT_EQ(alerts::alert_instruments({"BCBA:GGAL:ARS:STOCK"}, "ggal", "USD"), List{"BCBA:GGAL:ARS:STOCK"})
        << "no dollar instrument: pesos stand in";
    EXPECT_EQ(alerts::alert_instruments(spy, "SPY", "EUR"), List{});
    EXPECT_EQ(alerts::alert_instruments({"BCBA:BTC:ARS:CEDEAR", "BTC"}, "btc", "USD"), List{"BTC"});
}

} // namespace
