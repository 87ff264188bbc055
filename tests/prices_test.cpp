/*
 * Checks market quotes, the MEP conversion, the texts shown for a price and the saved quotes, with
 * age judged against a fixed instant that the tests pass in. Rows enter a Prices through merge, or
 * through update, which also saves them; the MEP is set directly or handed to update. Lookups,
 * conversions and display texts are then read from that object. Cases sit in tables, and the loop
 * over them traces the name or input of the failing one. Saving happens on a writer thread, so
 * content() waits for it before reading the result back.
 */
#include "src/prices.h"
#include "platform/files/writer.h"

#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include "src/history.h"
#include "src/watcher.h"
#include "tests/own_home.h"
#include "tests/parsed.h"

namespace {

using namespace std::chrono_literals;
using decimal::Decimal;
using history::Range;
using prices::MarketQuote;
using prices::Mep;
using prices::Prices;

// Times shown to the user are three hours behind UTC, so a row stamped with this instant is
// expected to read 14:05.
const zones::Instant now = at("2026-03-02T17:05:00Z");

// Leaves the four changes and the time text empty. Tests set the changes they need, and merge
// fills the time text from the update instant.
MarketQuote market(std::string_view symbol, std::string_view currency, std::string_view price,
                   zones::Instant updated = now) {
    return {std::string(symbol),
            std::string(currency),
            dec(price),
            std::nullopt,
            std::nullopt,
            std::nullopt,
            std::nullopt,
            updated,
            ""};
}

// Both limits are inclusive: 900 s back and 30 s ahead still count, and one millisecond beyond
// either is refused. A price of zero or a currency other than exactly ARS or USD is refused
// whatever its age.
TEST(MarketQuotes, LiveOnlyWithinFifteenMinutesBackAndThirtySecondsAhead) {
    struct Case {
        std::string_view name;
        MarketQuote quote;
        bool live;
    };
    const Case cases[] = {
        {"exactly 900 s old", market("BTC", "USD", "1", now - 900s), true},
        {"900.001 s old", market("BTC", "USD", "1", now - 900s - 1ms), false},
        {"30 s ahead", market("BTC", "USD", "1", now + 30s), true},
        {"30.001 s ahead", market("BTC", "USD", "1", now + 30s + 1ms), false},
        {"zero price", market("BTC", "USD", "0"), false},
        {"euro", market("BTC", "EUR", "1"), false},
        {"lower-case currency", market("BTC", "usd", "1"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh object per case means that merge can report a change only because of this one
        // row.
        Prices prices;
        EXPECT_EQ(prices.merge({c.quote}, now), c.live);
        // The lookup asks for the row's own currency, so a EUR or lower-case row that had been
        // kept by mistake would be found here and fail the case.
        EXPECT_EQ(prices.market_quote("BTC", c.quote.currency, now) != nullptr, c.live);
    }
}

// Symbol and currency together identify a quote, so three rows give two quotes. The result of
// merge tells whether the held list changed, not whether rows were given: an older row and an
// identical one both give false.
TEST(MarketQuotes, MergeKeepsTheMostRecentRowPerPair) {
    Prices prices;
    EXPECT_TRUE(
        prices.merge({market("BTC", "ARS", "100"), market("BTC", "ARS", "101"), market("BTC", "USD", "1")}, now));
    ASSERT_EQ(prices.quotes.size(), 2u);
    EXPECT_EQ(prices.quotes[0].last_price, Decimal(101)); // the later row wins a tie
    EXPECT_EQ(prices.quotes[0].time_text, "14:05");

    EXPECT_FALSE(prices.merge({market("BTC", "ARS", "90", now - 1s)}, now)); // older than held
    EXPECT_FALSE(prices.merge({market("BTC", "ARS", "101")}, now));          // equal in every field
    EXPECT_EQ(prices.quotes[0].last_price, Decimal(101));
    EXPECT_TRUE(prices.merge({market("BTC", "ARS", "102", now + 1s)}, now + 1s));
    EXPECT_EQ(prices.quotes[0].last_price, Decimal(102));
    // One entry comes back per held quote, so BTC appears twice, for ARS and for USD. Duplicates
    // are not folded.
    EXPECT_EQ(prices.symbols(now + 1s), (std::vector<std::string>{"BTC", "BTC"}));

    // Held quotes age out on the next merge, even one without rows.
    EXPECT_TRUE(prices.merge({}, now + 16min));
    // The ARS row is stamped one second after now, so it is 15 min 59 s old here, and the USD row
    // is 16 min old. Both are past the 900 s limit, and losing them is what makes merge return
    // true.
    EXPECT_TRUE(prices.quotes.empty());
}

TEST(MarketQuotes, SnapshotRowsAreReadOneByOne) {
    // Five entries, of which two survive. ETH has its price as a number instead of a string, XRP
    // repeats a key and the last entry is no object. Each of these is dropped alone, without
    // failing the snapshot or its neighbours.
    auto snapshot = json::read<prices::Snapshot>(
        R"({"quotes":[{"symbol":"BTC","currency":"USD","lastPrice":"68000.50","changePercent24h":1.5,"updatedAt":"2026-03-02T17:05:00Z"},)"
        R"({"symbol":"ETH","currency":"USD","lastPrice":3000,"updatedAt":"2026-03-02T17:05:00Z"},)"
        R"({"symbol":"SOL","currency":"USD","lastPrice":"150","changePercent7d":"-2","changePercent30d":null,"updatedAt":"2026-03-02T17:05:00Z"},)"
        R"({"symbol":"XRP","currency":"USD","lastPrice":"1","lastPrice":"2","updatedAt":"2026-03-02T17:05:00Z"},)"
        R"(7]})");
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
    auto rows = snapshot->rows();
    ASSERT_EQ(rows.size(), 2u);
    // A change may be a JSON number, as here, or a string, as for SOL below; the price has no such
    // choice.
    EXPECT_EQ(rows[0].change_24h, dec("1.5"));
    EXPECT_EQ(rows[1].symbol, "SOL");
    EXPECT_EQ(rows[1].change_7d, Decimal(-2));
    // An explicit null reads as no change and does not make the row unreadable.
    EXPECT_FALSE(rows[1].change_30d);
}

// Reading needs a string price and an update time, while an unknown field such as source is
// ignored. Age and price are judged later, when the value is used.
TEST(Mep, ReadsAStringPriceAndIsUsableForNinetySixHours) {
    EXPECT_FALSE(json::read<Mep>(R"({"sellPrice":1200,"updatedAt":"2026-03-02T17:05:00Z"})").has_value());
    EXPECT_FALSE(json::read<Mep>(R"({"sellPrice":"1200"})").has_value());
    auto mep = json::read<Mep>(R"({"sellPrice":"1200","updatedAt":"2026-03-02T17:05:00Z","source":"x"})");
    ASSERT_TRUE(mep.has_value()) << mep.error();

    struct Case {
        std::string_view name;
        zones::Instant updated;
        std::string_view sell;
        bool usable;
    };
    // 96 hours is still usable and one millisecond more is not. Unlike market rows, the MEP has no
    // allowance for clocks that run ahead: one second in the future already makes it unusable.
    const Case cases[] = {
        {"exactly 96 hours old", now - 96h, "1200", true},
        {"a millisecond more", now - 96h - 1ms, "1200", false},
        {"one second ahead", now + 1s, "1200", false},
        {"zero sell price", now, "0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Prices prices;
        // Setting the member directly skips update, which shows that equivalent itself checks the
        // age and the price on each use.
        prices.mep = Mep{dec(c.sell), c.updated};
        EXPECT_EQ(prices.equivalent(Decimal(1200), "ARS", now).has_value(), c.usable);
    }
}

TEST(Mep, EquivalentConvertsBothWays) {
    Prices prices;
    prices.mep = Mep{Decimal(1200), now};
    struct Case {
        std::string_view amount, currency;
        std::optional<std::string_view> text;
    };
    // One peso is 1 / 1200 = 0.000833..., cut to eight places. A zero amount reads 0,00 here,
    // although display_price turns zero into "< 0,00000001". Currency codes must match exactly, so
    // neither a longer code nor lower case converts.
    const Case cases[] = {
        {"1200", "ARS", "≈ USD 1,00 · MEP"},
        {"0", "ARS", "≈ USD 0,00 · MEP"},
        {"600", "ARS", "≈ USD 0,50 · MEP"},
        {"1", "ARS", "≈ USD 0,00083333 · MEP"},
        {"2.5", "USD", "≈ ARS 3.000,00 · MEP"},
        {"1", "EUR", std::nullopt},
        {"1", "ARSX", std::nullopt},
        {"1", "ars", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.amount) + " " + std::string(c.currency));
        auto text = prices.equivalent(dec(c.amount), c.currency, now);
        // Stops the test when one side has a text and the other has none, so that *c.text below is
        // read only when it holds a value.
        ASSERT_EQ(text.has_value(), c.text.has_value());
        if (text) {
            EXPECT_EQ(*text, *c.text);
        }
    }
    EXPECT_FALSE(Prices{}.equivalent(Decimal(1), "ARS", now));
}

// From 1 upwards two places are shown. Below 1 there are up to eight, rounded: 0.123456789 becomes
// 0,12345679. What would round away to nothing, zero included, shows as less than the smallest
// step.
TEST(DisplayPrice, ShowsSmallPricesWithUpToEightPlaces) {
    struct Case {
        std::string_view value, text;
    };
    // The places carried by the Decimal matter, not just its value: 0.5 is filled up to 0,50,
    // while 0.500 loses its trailing zeros and gives 0,5.
    const Case cases[] = {
        {"1", "1,00"},
        {"68000.5", "68.000,50"},
        {"0.000000004", "< 0,00000001"},
        {"0.000000005", "< 0,00000001"},
        {"0.000000015", "0,00000002"},
        {"0.5", "0,50"},
        {"0.500", "0,5"},
        {"0.12300", "0,123"},
        {"0.00012345", "0,00012345"},
        {"0.123456789", "0,12345679"},
        {"0", "< 0,00000001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(prices::display_price(dec(c.value)), c.text);
    }
}

// Builds the quote from JSON by the watcher's own reading instead of filling members by hand. A
// mistake in the JSON makes value() throw, which fails the test at once.
watcher::Quote quote_of(const std::string& json) {
    return json::read<watcher::Reference>(json).value().into_quote().value();
}

// Stamped 17:00, five minutes before the market rows, so a caption with 14:00 can only have taken
// its time from this quote.
const std::string ggal_json =
    R"({"symbol":"GGAL","currency":"ARS","market":"BCBA","name":"Galicia","assetType":"ACC","lastPrice":"6000","changePercent":"2","changePercent7d":"-3","updatedAt":"2026-03-02T17:00:00Z"})";
// Has no update time of its own; the 14:01 in the expected captions comes from its single leg. It
// has a daily change but none for a longer range.
const std::string btc_json =
    R"({"symbol":"BTC","currency":"ARS","lastPrice":"90000000","buyPrice":"90100000","sellPrice":"89900000","changePercent":"1.25","legs":[{"updatedAt":"2026-03-02T17:01:00Z"}]})";

// Runs through the choice of source for price, currency, caption and change. Broker keys take the
// price from the watcher's quote, and crypto keys take it from the market quote in USD, or in
// pesos when there is no broker quote.
TEST(Display, CoversEverySourceCaption) {
    Prices priced;
    priced.mep = Mep{Decimal(1200), now};
    auto btc_usd = market("BTC", "USD", "68000.5");
    // The USD row knows only the weekly change and the ARS row only the monthly one, so an
    // expected change reveals which row it was read from.
    btc_usd.change_7d = dec("4");
    auto btc_ars = market("BTC", "ARS", "90000000");
    btc_ars.change_30d = dec("-10");
    priced.merge({btc_usd, btc_ars}, now);
    // Holds neither a MEP nor market quotes, for the cases in which both sources are absent.
    const Prices bare;

    const auto ggal = quote_of(ggal_json);
    auto ggal_unpriced = ggal;
    ggal_unpriced.price.reset();
    ggal_unpriced.price_text.reset();
    const auto spy = quote_of(
        R"({"symbol":"SPY","currency":"USD","market":"NYSE","name":"SPDR","assetType":"ETF","lastPrice":"500","updatedAt":"2026-03-02T17:00:00Z"})");
    const auto btc = quote_of(btc_json);
    auto btc_without_change = btc;
    btc_without_change.change_text.reset();
    btc_without_change.change.reset();
    // With no samples, the history cannot supply a change, so those expected below come from the
    // quotes alone.
    const history::History no_samples;

    using Change = std::optional<std::pair<std::string, std::strong_ordering>>;
    auto up = [](std::string text) -> Change { return std::pair{std::move(text), std::strong_ordering::greater}; };
    // The expected texts carry the typographic minus sign, not the ASCII hyphen; typing a hyphen
    // in a new case would make it fail.
    auto down = [](std::string text) -> Change { return std::pair{std::move(text), std::strong_ordering::less}; };

    struct Case {
        std::string_view name;
        const Prices* prices;
        std::string_view key;
        const watcher::Quote* quote;
        Range range;
        bool usd;
        prices::DisplayQuote expected;
    };
    // GGAL at 6000 pesos and a MEP of 1200 gives ≈ 5,00, the one case whose last flag is true,
    // since its price is converted. The change stays the one in pesos, and the caption says so. A
    // key with an empty currency shows a dash in its place. For BTC in pesos over a month the
    // price comes from the broker and the change from the market, so the caption names both; over
    // a year neither knows a change and the caption goes back to the time.
    const Case cases[] = {
        {"ARS broker quote in USD at the MEP",
         &priced,
         "BCBA:GGAL:ARS:ACC",
         &ggal,
         Range::Day,
         true,
         {"≈ 5,00", "USD", "MEP · var. en ARS", up("+2,00%"), true}},
        {"ARS broker quote in USD without MEP",
         &bare,
         "BCBA:GGAL:ARS:ACC",
         &ggal,
         Range::Week,
         true,
         {std::nullopt, "USD", "Sin MEP · var. en ARS", down("−3,00%"), false}},
        {"ARS broker quote without a price in USD",
         &priced,
         "BCBA:GGAL:ARS:ACC",
         &ggal_unpriced,
         Range::Day,
         true,
         {std::nullopt, "USD", "WEZ sin precio", up("+2,00%"), false}},
        {"ARS broker key without a quote in USD",
         &priced,
         "BCBA:GGAL:ARS:ACC",
         nullptr,
         Range::Day,
         true,
         {std::nullopt, "USD", "WEZ sin precio", std::nullopt, false}},
        {"ARS broker quote in pesos",
         &priced,
         "BCBA:GGAL:ARS:ACC",
         &ggal,
         Range::Source,
         false,
         {"6.000,00", "ARS", "WEZ · 14:00", up("+2,00%"), false}},
        {"USD broker quote with usd on",
         &priced,
         "NYSE:SPY:USD:ETF",
         &spy,
         Range::Month,
         true,
         {"500,00", "USD", "WEZ · 14:00", std::nullopt, false}},
        {"a quote of another key counts as none",
         &priced,
         "NYSE:SPY:USD:ETF",
         &ggal,
         Range::Day,
         false,
         {std::nullopt, "USD", "WEZ sin datos", std::nullopt, false}},
        {"pending favourites key",
         &priced,
         "NASDAQ:AAPL::",
         nullptr,
         Range::Day,
         false,
         {std::nullopt, "—", "WEZ sin datos", std::nullopt, false}},
        {"crypto in USD from the market quote",
         &priced,
         "BTC",
         &btc,
         Range::Week,
         true,
         {"68.000,50", "USD", "CoinGecko · 14:05", up("+4,00%"), false}},
        {"crypto in USD without a market quote",
         &bare,
         "BTC",
         &btc,
         Range::Day,
         true,
         {std::nullopt, "USD", "CoinGecko sin datos", std::nullopt, false}},
        {"crypto in pesos without a broker quote",
         &priced,
         "BTC",
         nullptr,
         Range::Day,
         false,
         {"90.000.000,00", "ARS", "CoinGecko · 14:05", std::nullopt, false}},
        {"crypto in pesos with its own daily change",
         &priced,
         "BTC",
         &btc,
         Range::Day,
         false,
         {"90.000.000,00", "ARS", "Ripio · 14:01", up("+1,25%"), false}},
        {"crypto in pesos over a month from the market",
         &priced,
         "BTC",
         &btc,
         Range::Month,
         false,
         {"90.000.000,00", "ARS", "Ripio · var. CoinGecko", down("−10,00%"), false}},
        {"crypto in pesos over a year, nothing known",
         &priced,
         "BTC",
         &btc,
         Range::Year,
         false,
         {"90.000.000,00", "ARS", "Ripio · 14:01", std::nullopt, false}},
        {"crypto without its own change, daily from nothing",
         &bare,
         "BTC",
         &btc_without_change,
         Range::Source,
         false,
         {"90.000.000,00", "ARS", "Ripio · 14:01", std::nullopt, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares the whole DisplayQuote at once, so a right price under a wrong caption or flag
        // still fails.
        EXPECT_EQ(c.prices->display(c.key, c.quote, no_samples, c.range, c.usd, now), c.expected);
    }
}

// The whole key has to match, its last part included: the same symbol and market with CEDEAR
// instead of ACC gives nothing. With the right key, 6000 / 1200 gives 5.
TEST(Display, UsdPriceOfBrokerKeysNeedsAnArsQuoteOfThatKey) {
    Prices prices;
    prices.mep = Mep{Decimal(1200), now};
    const auto ggal = quote_of(ggal_json);
    EXPECT_EQ(prices.usd_price("BCBA:GGAL:ARS:ACC", &ggal, now), Decimal(5));
    EXPECT_FALSE(prices.usd_price("BCBA:GGAL:ARS:CEDEAR", &ggal, now));
    EXPECT_FALSE(prices.usd_price("BCBA:GGAL:ARS:ACC", nullptr, now));
    // A zero sell price must give no price at all, since the conversion divides by it.
    prices.mep->sell_price = Decimal(0);
    EXPECT_FALSE(prices.usd_price("BCBA:GGAL:ARS:ACC", &ggal, now));
}

// The cache folder of these tests lives in a fresh HOME.
class CacheFolder : public ::testing::Test {
protected:
    void SetUp() override { m_root = own_home("wez-prices"); }
    // Runs even after a fatal assertion in the test body, so a failing test does not leave its
    // folder behind.
    void TearDown() override { remove_home(m_root); }
    // Has to be the very path that Prices uses. With a wrong one, the tests that expect no file
    // would still pass and prove nothing.
    std::filesystem::path file() const { return m_root / "cache/wez/desktop-pet/coingecko.json"; }
    std::string content() const {
        files::finish_saves(); // the writer thread writes the file
        std::ifstream in(file(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // The mode is set after the stream has closed, so the umask has no say in it. Modes given here
    // must keep owner write, because the next case overwrites the same file.
    void put(std::string_view text, std::filesystem::perms mode) const {
        std::filesystem::create_directories(file().parent_path());
        std::ofstream(file(), std::ios::binary) << text;
        std::filesystem::permissions(file(), mode);
    }

    std::filesystem::path m_root;
};

// Follows one quote from update to the file and back through load. Decimals are written as strings
// to keep their exact digits, such as the last zero of 68000.50, and unknown changes are written
// as null.
TEST_F(CacheFolder, UpdateWritesTheQuotesWithDecimalsAsStrings) {
    Prices prices;
    auto btc = market("BTC", "USD", "68000.50", at("2026-03-02T17:04:59.25Z"));
    btc.change_24h = dec("-1.20");
    btc.change_1y = Decimal(150);
    auto snapshot = json::read<prices::Snapshot>(R"({"quotes":[)" + json::write(btc).value() + "]}").value();
    prices.update(snapshot, Mep{Decimal(1200), now}, now);

    EXPECT_EQ(
        content(),
        R"([{"symbol":"BTC","currency":"USD","lastPrice":"68000.50","changePercent24h":"-1.20",)"
        R"("changePercent7d":null,"changePercent30d":null,"changePercent1y":"150","updatedAt":"2026-03-02T17:04:59.25Z"}])");
    // Owner read and write is also what load insists on, so a wider mode here would make the cache
    // unreadable to its own program.
    EXPECT_EQ(std::filesystem::status(file()).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    auto loaded = Prices::load(now);
    // The file holds just the quotes, so the MEP is gone after a restart until the next update
    // brings one.
    EXPECT_FALSE(loaded.mep);
    ASSERT_EQ(loaded.quotes.size(), 1u);
    EXPECT_EQ(loaded.quotes[0], prices.quotes[0]);
    // The time text is not in the file and is worked out again on loading. Seconds are cut, not
    // rounded: 17:04:59.25 reads 14:04.
    EXPECT_EQ(loaded.quotes[0].time_text, "14:04");
    // Loading applies the 15 minute limit as well, so an old cache gives an empty list instead of
    // stale prices.
    EXPECT_TRUE(Prices::load(now + 16min).quotes.empty());
}

TEST_F(CacheFolder, UnchangedQuotesAreNotWrittenAgain) {
    Prices prices;
    auto snapshot = prices::Snapshot{{json::to_value(market("BTC", "USD", "1"))}};
    prices.update(snapshot, std::nullopt, now);
    std::filesystem::remove(file());
    prices.update(snapshot, std::nullopt, now);
    EXPECT_FALSE(std::filesystem::exists(file()));
    // Passing no MEP to update leaves it unset; the quotes do not depend on it.
    EXPECT_FALSE(prices.mep);
}

TEST_F(CacheFolder, LoadRefusesFilesOpenToOthersOrTooLarge) {
    const std::string one = json::write(std::vector{market("BTC", "USD", "1")}).value();
    struct Case {
        std::string_view name;
        std::string text;
        std::filesystem::perms mode;
        bool loads;
    };
    using std::filesystem::perms;
    std::string padded = one;
    // The spaces go in after the opening bracket, where JSON allows them, and bring the text to
    // exactly cache_limit bytes. The content stays valid, so size alone decides the two limit
    // cases.
    padded.insert(1, prices::cache_limit - one.size(), ' ');
    const Case cases[] = {
        {"private file", one, perms::owner_read | perms::owner_write, true},
        {"readable by others", one, perms::owner_read | perms::owner_write | perms::group_read | perms::others_read,
         false},
        {"writable by the group", one, perms::owner_read | perms::owner_write | perms::group_write, false},
        {"exactly at the limit", padded, perms::owner_read | perms::owner_write, true},
        {"one byte over the limit", padded + " ", perms::owner_read | perms::owner_write, false},
        {"malformed", "[{", perms::owner_read | perms::owner_write, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put(c.text, c.mode);
        // A refused file gives an empty Prices and no error, the same as having no cache.
        EXPECT_EQ(Prices::load(now).quotes.size(), c.loads ? 1u : 0u);
    }
}

TEST_F(CacheFolder, OversizedListIsNotWritten) {
    Prices prices;
    std::vector<json::Value> rows;
    // Four digits give COIN0000 to COIN0999, a thousand different pairs, so merge cannot fold any
    // of them together.
    for (int i = 0; i < 1000; ++i) rows.push_back(json::to_value(market(fmt::format("COIN{:04}", i), "USD", "1")));
    testing::internal::CaptureStderr();
    prices.update(prices::Snapshot{rows}, std::nullopt, now);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The size limit concerns the cache alone: the quotes remain usable in memory.
    EXPECT_EQ(prices.quotes.size(), 1000u);
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(CacheFolder, FailedWriteIsReported) {
    std::filesystem::create_directories(file()); // a folder where the file should be
    Prices prices;
    // Capturing has to start before update, because the writer thread may print at any moment
    // after it.
    testing::internal::CaptureStderr();
    prices.update(prices::Snapshot{{json::to_value(market("BTC", "USD", "1"))}}, std::nullopt, now);
    files::finish_saves(); // the writer thread tells the failure
    auto printed = testing::internal::GetCapturedStderr();
    // Checks only the fixed start and the line end, since the reason in between depends on the
    // system.
    EXPECT_TRUE(printed.starts_with("Could not persist market prices: ")) << printed;
    EXPECT_TRUE(printed.ends_with("\n"));
    EXPECT_EQ(prices.quotes.size(), 1u);
}

} // namespace
