/*
 * Feeds hand-made quotes and prices to a book and checks the messages it returns and the reached
 * flag it leaves in its rules. The flag stays in the book between calls, so the order of calls
 * within a test matters: a batch is judged against what the one before it left. Plain rules go
 * through readings, dollar and public peso rules through reference_readings, which also takes
 * outside prices. The last test needs no book and compares only the text of a rule.
 */
#include "src/book.h"

#include <gtest/gtest.h>

#include "src/prices.h"
#include "src/watcher.h"
#include "tests/quotes.h"

namespace {

using book::Metric;
using book::Rule;

// The text must be a number that parse accepts, since the result is dereferenced without a check.
decimal::Decimal amount(std::string_view text) { return *decimal::Decimal::parse(text); }

// With above set the rule is met at or over the target, otherwise at or under it. The usd and
// public_ars flags keep their defaults here; tests that need them set them afterwards.
Rule rule(std::string key, Metric metric, std::string_view target, bool above) {
    Rule made;
    made.key = std::move(key);
    made.target = amount(target);
    made.above = above;
    made.metric = metric;
    return made;
}

struct AlertEvaluation : testing::Test {};

// Index i of the three vectors describes the same batch, so they must be equally long: the loop
// runs to the size of prices and indexes the other two with it.
struct SequenceCase {
    const char* name;
    bool above;
    const char* target;
    std::vector<const char*> prices; // nullptr: the batch has no quote of the rule
    std::vector<bool> reached;
    // True only where reached turns from false to true. For prices 690, 700, 710, 695, 705 against
    // 700, the second and the last fire; 710 stays silent because the flag is already set, and 695
    // clears it without a message.
    std::vector<bool> fired;
};

TEST_F(AlertEvaluation, RuleFiresOnceRearmsSilentlyAndFiresAgain) {
    const SequenceCase cases[] = {
        {"above",
         true,
         "700",
         {"690", "700", "710", "695", "705"},
         {false, true, true, false, true},
         {false, true, false, false, true}},
        {"below",
         false,
         "100.50",
         {"110", "100.5", "90", "101", "99"},
         {false, true, true, false, true},
         {false, true, false, false, true}},
        {"equal both ways",
         false,
         "700.00",
         {"700", "700", "701", "700"},
         {true, true, false, true},
         {true, false, false, true}},
        {"missing quote keeps the flag",
         true,
         "700",
         {"710", nullptr, "690", nullptr, "720"},
         {true, true, false, false, true},
         {true, false, false, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        book::Book book;
        book.alerts = {rule("NYSE:SPY:USD:ETF", Metric::Price, c.target, c.above)};
        for (std::size_t i = 0; i < c.prices.size(); ++i) {
            SCOPED_TRACE(i);
            // Another instrument at price 1 is in each batch. It would meet the "below" targets,
            // so a rule that ignored its key would fire at the wrong step.
            std::vector<watcher::Quote> batch{make_quote("NYSE:QQQ:USD:ETF", {.price = "1"})};
            if (c.prices[i]) batch.push_back(make_quote("NYSE:SPY:USD:ETF", {.price = c.prices[i]}));
            auto messages = book.readings(batch, std::nullopt, true);
            EXPECT_EQ(book.alerts[0].reached, c.reached[i]);
            // Asserted rather than expected, because messages[0] is read next and must exist.
            ASSERT_EQ(messages.size(), c.fired[i] ? 1u : 0u);
            if (c.fired[i]) {
                // The literal fits because both "above" cases have 700 as target. The others
                // compare with the rule's own text, whose wording AlertTexts checks.
                EXPECT_EQ(messages[0], c.above ? "SPY · Precio ≥ 700,00 USD" : book.alerts[0].message());
            }
        }
    }
}

TEST_F(AlertEvaluation, RulesBelongToTheirSourceOnly) {
    book::Book book;
    book.alerts = {
        rule("BTC", Metric::Price, "100", true),
        rule("", Metric::Portfolio, "-3", false),
        rule("NYSE:SPY:USD:ETF", Metric::Change, "2", true),
    };
    // A broker batch holding a quote whose key text is BTC leaves the crypto rule alone.
    watcher::Quote odd = make_quote("NYSE:BTC:ARS:ETF", {.price = "500"});
    odd.market = "BTC";
    std::vector<watcher::Quote> broker{make_quote("NYSE:SPY:USD:ETF", {.price = "700"})};
    // 2.5 passes the target of 2, so the change rule fires although the price of 700 plays no part
    // in it.
    broker[0].change = amount("2.5");
    auto messages = book.readings(broker, std::nullopt, true);
    EXPECT_EQ(messages, std::vector<std::string>{"SPY · Variación ≥ 2,00 %"});
    EXPECT_FALSE(book.alerts[0].reached);
    EXPECT_FALSE(book.alerts[1].reached) << "no portfolio figure: not evaluated";

    // The same quotes again, now with a portfolio figure: −3.2 is under −3, so that rule fires,
    // while the SPY rule is silent because its flag is still set.
    messages = book.readings(broker, amount("-3.2"), true);
    EXPECT_EQ(messages, std::vector<std::string>{"WEZ · Cartera AR ≤ −3,00 %"});

    std::vector<watcher::Quote> crypto{make_quote("BTC", {.price = "150"})};
    // The figure of 5 is over −3 and would clear the portfolio flag if it were evaluated; with
    // false as the last argument it is not.
    messages = book.readings(crypto, amount("5"), false);
    EXPECT_EQ(messages, std::vector<std::string>{"BTC · Precio ≥ 100,00 ARS"});
    EXPECT_TRUE(book.alerts[1].reached) << "a crypto batch does not touch the portfolio rule";
}

// The batch lists ETH first and the book lists BTC first, so the expected order shows that
// messages follow the rules and not the quotes.
TEST_F(AlertEvaluation, TwoRulesOfOneBatchGiveTwoMessagesInBookOrder) {
    book::Book book;
    book.alerts = {rule("BTC", Metric::Price, "100", true), rule("ETH", Metric::Price, "10", false)};
    std::vector<watcher::Quote> batch{make_quote("ETH", {.price = "9"}), make_quote("BTC", {.price = "101"})};
    auto messages = book.readings(batch, std::nullopt, false);
    // The parentheses keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(messages, (std::vector<std::string>{"BTC · Precio ≥ 100,00 ARS", "ETH · Precio ≤ 10,00 ARS"}));
}

TEST_F(AlertEvaluation, DollarRuleFollowsTheMepRateOnly) {
    auto now = zones::now();
    book::Book book;
    Rule dollars = rule("BCBA:GGAL:ARS:ACCION", Metric::Price, "5", true);
    dollars.usd = true;
    book.alerts = {dollars};
    std::vector<watcher::Quote> quotes{make_quote("NYSE:GGAL:ARS:ETF", {.price = "6000"})};
    // Market and type are overwritten so that the quote matches the rule's BCBA:GGAL:ARS:ACCION
    // key; otherwise the empty results below would prove nothing.
    quotes[0].market = "BCBA";
    quotes[0].asset_type = "ACCION";
    EXPECT_TRUE(book.readings(quotes, std::nullopt, true).empty());
    EXPECT_FALSE(book.alerts[0].reached) << "plain evaluation skips dollar rules";

    prices::Prices none;
    EXPECT_TRUE(book.reference_readings(quotes, none).empty());
    EXPECT_FALSE(book.alerts[0].reached) << "no MEP rate: not evaluated";

    prices::Prices stale;
    // Only 200 hours as too old and, further down, 5 minutes as fresh enough are pinned here, not
    // the limit between them.
    stale.mep = prices::Mep{amount("1000"), now - std::chrono::hours(200)};
    EXPECT_TRUE(book.reference_readings(quotes, stale).empty());
    EXPECT_FALSE(book.alerts[0].reached) << "a stale rate counts as none";

    prices::Prices live;
    live.mep = prices::Mep{amount("1000"), now - std::chrono::minutes(5)};
    EXPECT_EQ(book.reference_readings(quotes, live), std::vector<std::string>{"GGAL · Precio ≥ 5,00 USD (MEP)"});
    EXPECT_TRUE(book.alerts[0].reached) << "6000 ARS at 1000 per dollar is 6 USD";
}

TEST_F(AlertEvaluation, PublicPesoRuleFollowsTheMarketQuote) {
    auto now = zones::now();
    book::Book book;
    Rule public_price = rule("PEPE", Metric::Price, "0.02", false);
    public_price.public_ars = true;
    book.alerts = {public_price};
    prices::Prices prices;
    prices::MarketQuote pepe;
    pepe.symbol = "PEPE";
    pepe.currency = "ARS";
    pepe.last_price = amount("0.015");
    pepe.updated_at = now - std::chrono::minutes(1);
    prices.quotes.push_back(pepe);
    // The broker's quotes are empty, so the price can only come from the market quote: 0.015 is
    // under 0.02.
    EXPECT_EQ(book.reference_readings({}, prices), std::vector<std::string>{"PEPE · Precio ≤ 0,02 ARS (CoinGecko)"});
}

struct DescriptionCase {
    Rule rule;
    const char* message;
};

TEST(AlertTexts, DescriptionAndMessageByMetricAndCurrency) {
    // Takes the rule by value and returns the changed copy, so a case can be built in one
    // expression.
    auto with = [](Rule r, bool usd, bool public_ars) {
        r.usd = usd;
        r.public_ars = public_ars;
        return r;
    };
    // Targets show at least two decimals but keep finer ones, as in 0,00012345. The usd flag adds
    // "(MEP)" for the BCBA share but not for BTC, and a key with an empty currency leaves a
    // trailing space after the number.
    const DescriptionCase cases[] = {
        {rule("NYSE:SPY:USD:ETF", Metric::Price, "700", true), "SPY · Precio ≥ 700,00 USD"},
        {with(rule("BCBA:GGAL:ARS:ACCION", Metric::Price, "1200", false), true, false),
         "GGAL · Precio ≤ 1.200,00 USD (MEP)"},
        {rule("BCBA:GGAL::", Metric::Price, "5000", true), "GGAL · Precio ≥ 5.000,00 "},
        {rule("BTC", Metric::Price, "0.00012345", true), "BTC · Precio ≥ 0,00012345 ARS"},
        {with(rule("BTC", Metric::Price, "90000", true), true, false), "BTC · Precio ≥ 90.000,00 USD"},
        {with(rule("PEPE", Metric::Price, "1", true), false, true), "PEPE · Precio ≥ 1,00 ARS (CoinGecko)"},
        {rule("NYSE:SPY:USD:ETF", Metric::Change, "-5", false), "SPY · Variación ≤ −5,00 %"},
        {rule("NYSE:SPY:USD:ETF", Metric::Volume, "1000000", true), "SPY · Volumen ≥ 1.000.000,00 unid."},
        {rule("NYSE:SPY:USD:ETF", Metric::Return, "10", true), "SPY · Rendimiento ≥ 10,00 %"},
        {rule("", Metric::Portfolio, "-3", false), "WEZ · Cartera AR ≤ −3,00 %"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.rule.message(), c.message);
}

} // namespace
