/*
 * Checks how broker and crypto records become quotes, from JSON text up to the events handed to a
 * sink. Tables of small JSON texts go through json::read into Reference, BrokerWatchlist or
 * Watchlist, then into_quote, publish or event turn what was read into quotes, with a PriceTable
 * carrying the last price of a key from one round to the next. A case table usually pairs its JSON
 * with a check, and an empty check means that the input must be refused. The repeated-key cases go
 * further and fetch their answer through an MCP session with a node peer, so the text crosses the
 * client before it is read.
 */
#include "src/watcher.h"

#include <cstdlib>
#include <expected>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>
#include "src/prices.h"
#include "src/watcher_thread.h"
#include "tests/parsed.h"
#include "tests/platform/market_server.h"

namespace {

using namespace std::chrono_literals;

using decimal::Decimal;
using watcher::BrokerWatchlist;
using watcher::Event;
using watcher::Instrument;
using watcher::Quote;
using watcher::Reference;

// A broker record's own keys, to which each case adds or changes one thing.
std::string broker(std::string_view extra = "", std::string_view symbol = "SPY") {
    // The extra keys are appended to the object, they replace nothing: an extra that names one of
    // the five base keys gives a text with that key twice, which the "repeated key" case relies
    // on.
    std::string text = R"({"symbol":")" + std::string(symbol) +
                       R"(","currency":"USD","market":"NYSE","name":"SPDR S&P 500","assetType":"ETF")";
    if (!extra.empty()) text.append(",").append(extra);
    return text + "}";
}

// A crypto record that converts as it stands: currency ARS, both side prices with buy 101 not
// below sell 100, and one leg with a time. It has no last price. Passing another buyPrice as extra
// repeats the key and makes the record unreadable, so a case that needs a different buy price has
// to write out its whole JSON.
std::string crypto(std::string_view extra = "", std::string_view symbol = "BTC") {
    std::string text =
        R"({"symbol":")" + std::string(symbol) +
        R"(","currency":"ARS","buyPrice":"101","sellPrice":"100","legs":[{"updatedAt":"2026-03-02T17:05:00Z"}])";
    if (!extra.empty()) text.append(",").append(extra);
    return text + "}";
}

// The check doubles as the expected outcome: a std::function converts to false when empty, and the
// tests compare that with whether the read succeeded.
struct ReadCase {
    std::string name;
    std::string json;
    std::function<void(const Reference&)> check; // empty: the record is unreadable
};

bool is_broker(const Reference& r) { return std::holds_alternative<Instrument::Broker>(r.instrument.v); }

// The crypto form is tried through the legs first, and the broker form is the fallback when they
// can't be read. That is why a leg of {} still reads when market, name and assetType are present,
// while a leg time without an offset fails: that record lacks the three broker keys, so neither
// form fits.
std::vector<ReadCase> read_cases() {
    // Two kinds of decimal are told apart. Prices must be text: "1.5" reads, the JSON number 1.5
    // fails, and empty text or null counts as absent. The 7d, 30d and 1y changes also take a JSON
    // number, but for them empty text is an error and only null is absent.
    return {
        {"decimal text", broker(R"("lastPrice":"1.5")"),
         [](const Reference& r) { EXPECT_EQ(r.last_price, dec("1.5")); }},
        {"decimal as a JSON number", broker(R"("lastPrice":1.5)"), {}},
        {"decimal as an integer number", broker(R"("buyPrice":100)"), {}},
        {"empty decimal text is absent", broker(R"("lastPrice":"")"),
         [](const Reference& r) { EXPECT_FALSE(r.last_price); }},
        {"null decimal is absent", broker(R"("lastPrice":null)"),
         [](const Reference& r) { EXPECT_FALSE(r.last_price); }},
        {"text that is no decimal", broker(R"("lastPrice":"1,5")"), {}},
        {"boolean decimal", broker(R"("sellPrice":true)"), {}},
        {"scientific decimal text", broker(R"("lastPrice":"1.5e3")"),
         [](const Reference& r) { EXPECT_EQ(r.last_price, Decimal(1500)); }},
        {"loose decimal as a number", broker(R"("changePercent7d":2.5)"),
         [](const Reference& r) { EXPECT_EQ(r.historical.change_7d, dec("2.5")); }},
        {"loose decimal keeps the shortest rendering", broker(R"("changePercent30d":0.1)"),
         [](const Reference& r) { EXPECT_EQ(r.historical.change_30d->text(), "0.1"); }},
        {"loose decimal as a string", broker(R"("changePercent7d":"2.5")"),
         [](const Reference& r) { EXPECT_EQ(r.historical.change_7d, dec("2.5")); }},
        {"loose decimal as an empty string", broker(R"("changePercent1y":"")"), {}},
        {"loose decimal as null", broker(R"("changePercent1y":null)"),
         [](const Reference& r) { EXPECT_FALSE(r.historical.change_1y); }},
        {"loose decimal as an array", broker(R"("changePercent1y":[1])"), {}},
        {"alias alone", broker(R"("changePercent24h":"-0.5","volume24h":"10")"),
         [](const Reference& r) {
             // The 24h names fill the same fields as changePercent and volume. Giving a key
             // together with its alias is refused even when both hold the same value, as the next
             // two cases show.
             EXPECT_EQ(r.change_percent, dec("-0.5"));
             EXPECT_EQ(r.volume, Decimal(10));
         }},
        {"key and its alias", broker(R"("changePercent":"1","changePercent24h":"1")"), {}},
        {"volume and its alias", broker(R"("volume":"1","volume24h":"1")"), {}},
        {"repeated key", broker(R"("symbol":"QQQ")"), {}},
        {"unknown keys are skipped", broker(R"("exchangeId":7,"extra":{"a":[1,2]})"), is_broker},
        {"symbol as a number", R"({"symbol":5,"currency":"USD","market":"NYSE","name":"n","assetType":"ETF"})", {}},
        {"missing currency", R"({"symbol":"SPY","market":"NYSE","name":"n","assetType":"ETF"})", {}},
        {"legs win over the broker keys", crypto(R"("market":"NYSE","name":"n","assetType":"ETF")"),
         [](const Reference& r) { EXPECT_TRUE(std::holds_alternative<Instrument::Crypto>(r.instrument.v)); }},
        {"an unreadable leg falls back to the broker form",
         R"({"symbol":"BTC","currency":"ARS","legs":[{}],"market":"NYSE","name":"n","assetType":"ETF"})", is_broker},
        {"neither form", R"({"symbol":"BTC","currency":"ARS","market":"NYSE","name":"n"})", {}},
        {"leg time without an offset",
         R"({"symbol":"BTC","currency":"ARS","legs":[{"updatedAt":"2026-03-02T17:05:00"}]})",
         {}},
        {"broker time with an offset", broker(R"("updatedAt":"2026-03-02T14:05:00.5-03:00")"),
         [](const Reference& r) {
             // The offset is applied and the fraction kept: 14:05:00.5 at -03:00 is 17:05:00.5 in
             // UTC.
             EXPECT_EQ(std::get<Instrument::Broker>(r.instrument.v).updated_at, at("2026-03-02T17:05:00.5Z"));
         }},
        {"broker time null", broker(R"("updatedAt":null)"),
         [](const Reference& r) { EXPECT_FALSE(std::get<Instrument::Broker>(r.instrument.v).updated_at); }},
        {"broker time unreadable", broker(R"("updatedAt":"yesterday")"), {}},
        {"array form", R"(["SPY","USD"])", {}},
        {"trailing whitespace", broker() + " \n", is_broker},
        {"trailing content", broker() + " {}", {}},
    };
}

TEST(BrokerRecords, ReadReferencesStrictly) {
    for (const auto& c : read_cases()) {
        SCOPED_TRACE(c.name);
        auto read = json::read<Reference>(c.json);
        // The assertion ends the test before an empty check could be called, which would throw.
        // The message asks for the error only when there is none of the value, because a mismatch
        // can also come from a read that succeeded, and error() may not be called then.
        ASSERT_EQ(read.has_value(), static_cast<bool>(c.check)) << (read ? "" : read.error());
        if (read) c.check(*read);
    }
}

// A record can be read straight from text or from an already parsed value. Both ways must accept
// and refuse the same records; only success is compared here, since the contents are checked by
// the test above.
TEST(BrokerRecords, ParsedValueAndTextReadAlike) {
    for (const auto& c : read_cases()) {
        SCOPED_TRACE(c.name);
        auto value = json::parse(c.json);
        if (!value) continue; // text-level failures have no parsed value
        EXPECT_EQ(json::read<Reference>(*value).has_value(), json::read<Reference>(c.json).has_value());
    }
}

// The portfolio return may be null but its key must be there, so an answer that lacks it is
// refused instead of passing as "no return". One unreadable quote in either list fails the whole
// broker watchlist, unlike the crypto one, which drops single elements later.
TEST(BrokerRecords, BrokerWatchlistNeedsItsQuotesAndThePortfolioKey) {
    const std::string quote = broker(R"("lastPrice":"500")");
    struct Case {
        std::string name, json;
        bool readable;
    };
    const Case cases[] = {
        {"only the required keys", R"({"quotes":[)" + quote + R"(],"portfolioReturnPercent":"3.5"})", true},
        {"portfolio return null", R"({"quotes":[],"portfolioReturnPercent":null})", true},
        {"portfolio return missing", R"({"quotes":[]})", false},
        {"portfolio return as a number", R"({"quotes":[],"portfolioReturnPercent":3.5})", false},
        {"quotes missing", R"({"portfolioReturnPercent":null})", false},
        {"one unreadable list quote", R"({"quotes":[)" + quote + R"(,{"symbol":"X"}],"portfolioReturnPercent":null})",
         false},
        {"one unreadable market quote",
         R"({"quotes":[],"marketQuotes":[{"symbol":"X"}],"portfolioReturnPercent":null})", false},
        {"a repeated key in one list quote",
         R"({"quotes":[)" + quote + "," + broker(R"("lastPrice":"1","lastPrice":"2")") +
             R"(],"portfolioReturnPercent":null})",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = json::read<BrokerWatchlist>(c.json);
        EXPECT_EQ(read.has_value(), c.readable) << (read ? "" : read.error());
    }
    // The catalog, the market quotes and the unavailable list may be left out and then read as
    // empty. value() throws if the read failed, so the test can't go on with nothing.
    auto minimal = json::read<BrokerWatchlist>(R"({"quotes":[],"portfolioReturnPercent":null})").value();
    EXPECT_TRUE(minimal.catalog.empty());
    EXPECT_TRUE(minimal.market_quotes.empty());
    EXPECT_TRUE(minimal.unavailable.empty());
    EXPECT_FALSE(minimal.portfolio_return_percent);
}

// The quotes stay as raw JSON elements at this stage, so a number and a bare string count among
// the three. Sorting out bad elements is left to publish, while the object around them is still
// strict: a missing quotes key or a repeated symbols key fails the read.
TEST(BrokerRecords, CryptoWatchlistKeepsItsQuotesUnread) {
    auto read = json::read<watcher::Watchlist>(R"({"symbols":["BTC"],"quotes":[1,"x",{"symbol":"BTC"}]})");
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->quotes.size(), 3u);
    EXPECT_FALSE(json::read<watcher::Watchlist>(R"({"symbols":["BTC"]})").has_value());
    EXPECT_FALSE(json::read<watcher::Watchlist>(R"({"symbols":["BTC"],"symbols":["BTC"],"quotes":[]})").has_value());
}

// An empty result has two causes: the text could not be read, which is also recorded as a test
// failure, or into_quote rejected a readable record, which is what the rejection cases expect.
// EXPECT is used because ASSERT can't return from a function that gives back a value.
std::optional<Quote> convert(const std::string& json) {
    auto reference = json::read<Reference>(json);
    EXPECT_TRUE(reference.has_value()) << json << ": " << (reference ? "" : reference.error());
    if (!reference) return std::nullopt;
    return std::move(*reference).into_quote();
}

struct QuoteCase {
    std::string name;
    std::string json;
    std::function<void(const Quote&)> check; // empty: rejected
};

TEST(Quotes, ConvertReferencesWithTheirTextsAndRejections) {
    const QuoteCase cases[] = {
        {"zero last price", broker(R"("lastPrice":"0")"),
         [](const Quote& q) {
             // A last price of zero is taken as no price at all, so there is no text for it
             // either. A volume or a change of zero is a real value and is kept, as later cases
             // show.
             EXPECT_FALSE(q.price);
             EXPECT_FALSE(q.price_text);
         }},
        {"crossed side prices", broker(R"("buyPrice":"100","sellPrice":"101")"), {}},
        {"equal side prices", broker(R"("buyPrice":"100","sellPrice":"100")"),
         [](const Quote& q) { EXPECT_EQ(q.buy_text, "100,00"); }},
        {"buy above sell", broker(R"("buyPrice":"101","sellPrice":"100")"),
         [](const Quote& q) {
             // Side prices are valid when buy is at least sell: 101 against 100 passes, 100
             // against 100 passes, and 100 against 101 is crossed and rejects the whole quote.
             EXPECT_EQ(q.buy, Decimal(101));
             EXPECT_EQ(q.sell_text, "100,00");
         }},
        {"negative buy price alone", broker(R"("buyPrice":"-3")"),
         [](const Quote& q) {
             // A negative side price is dropped without rejecting the quote, and a side with no
             // price shows a dash.
             EXPECT_FALSE(q.buy);
             EXPECT_EQ(q.buy_text, "—");
             EXPECT_EQ(q.sell_text, "—");
         }},
        {"crypto in USD",
         R"({"symbol":"BTC","currency":"USD","buyPrice":"2","sellPrice":"1","legs":[{"updatedAt":"2026-03-02T17:05:00Z"}]})",
         {}},
        {"crypto in lower-case ars",
         R"({"symbol":"BTC","currency":"ars","buyPrice":"2","sellPrice":"1","legs":[{"updatedAt":"2026-03-02T17:05:00Z"}]})",
         {}},
        {"crypto with one side price",
         R"({"symbol":"BTC","currency":"ARS","buyPrice":"2","legs":[{"updatedAt":"2026-03-02T17:05:00Z"}]})",
         {}},
        {"crypto without legs", R"({"symbol":"BTC","currency":"ARS","buyPrice":"2","sellPrice":"1","legs":[]})", {}},
        {"crypto takes the earliest leg",
         R"({"symbol":"BTC","currency":"ARS","buyPrice":"2","sellPrice":"1","legs":[{"updatedAt":"2026-03-02T10:00:05Z"},{"updatedAt":"2026-03-02T09:59:58Z"}]})",
         [](const Quote& q) {
             // With several legs the quote is as old as its oldest one: 09:59:58 is taken although
             // 10:00:05 comes first in the list.
             EXPECT_EQ(q.updated, at("2026-03-02T09:59:58Z"));
             // Times are shown at UTC-3 with the seconds cut off, not rounded: 09:59:58Z is
             // 06:59:58 there and reads 06:59.
             EXPECT_EQ(q.time_text, "06:59");
             EXPECT_EQ(q.market, "Cripto");
             EXPECT_EQ(q.asset_type, "Cripto");
             EXPECT_EQ(q.name, "BTC");
             EXPECT_EQ(q.key(), "BTC");
         }},
        {"broker without a time", broker(), [](const Quote& q) { EXPECT_EQ(q.time_text, "—"); }},
        {"broker with a time", broker(R"("updatedAt":"2026-03-02T17:05:00Z","lastPrice":"1234.5")"),
         [](const Quote& q) {
             EXPECT_EQ(q.time_text, "14:05");
             // The point groups thousands, the comma marks decimals, and two decimals are shown,
             // so 1234.5 becomes 1.234,50.
             EXPECT_EQ(q.price_text, "1.234,50");
             // A broker key joins market, symbol, currency and asset type with colons. The market
             // "Cripto" is the exception and gives the bare symbol, even for a record read in the
             // broker form, as the ETH case below shows.
             EXPECT_EQ(q.key(), "NYSE:SPY:USD:ETF");
             EXPECT_EQ(q.name, "SPDR S&P 500");
         }},
        {"negative volume", broker(R"("volume":"-5")"), [](const Quote& q) { EXPECT_FALSE(q.volume); }},
        {"zero volume", broker(R"("volume":"0")"), [](const Quote& q) { EXPECT_EQ(q.volume, Decimal(0)); }},
        {"zero change", broker(R"("changePercent":"0")"),
         [](const Quote& q) {
             EXPECT_EQ(q.change, Decimal(0));
             // The assertion leaves only this lambda, before the text is dereferenced; the
             // remaining cases still run.
             ASSERT_TRUE(q.change_text);
             EXPECT_EQ(q.change_text->first, "0,00%");
             EXPECT_EQ(q.change_text->second, std::strong_ordering::equal);
         }},
        {"negative change", broker(R"("changePercent":"-1.255")"),
         [](const Quote& q) {
             // The text is rounded to two decimals, and the tie 1.255 goes to 1,26. The sign is
             // the typographic minus, not the ASCII hyphen, so a comparison typed with a hyphen
             // would fail.
             EXPECT_EQ(q.change_text->first, "−1,26%");
             EXPECT_EQ(q.change_text->second, std::strong_ordering::less);
         }},
        {"longer changes and return taken as received",
         broker(R"("changePercent7d":-2,"changePercent30d":"4.50","changePercent1y":12.25,"returnPercent":"-7.1")"),
         [](const Quote& q) {
             EXPECT_EQ(q.change_7d, Decimal(-2));
             // The decimal keeps the digits it came with, trailing zero included, so this compares
             // text; comparing values would not notice 4.50 turning into 4.5.
             EXPECT_EQ(q.change_30d->text(), "4.50");
             EXPECT_EQ(q.change_1y, dec("12.25"));
             EXPECT_EQ(q.return_percent, dec("-7.1"));
         }},
        {"broker market named Cripto has a bare key",
         R"({"symbol":"ETH","currency":"USD","market":"Cripto","name":"Ether","assetType":"X"})",
         [](const Quote& q) { EXPECT_EQ(q.key(), "ETH"); }},
        {"empty parts give empty segments",
         R"({"symbol":"AAPL","currency":"","market":"NASDAQ","name":"","assetType":""})",
         [](const Quote& q) { EXPECT_EQ(q.key(), "NASDAQ:AAPL::"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto quote = convert(c.json);
        ASSERT_EQ(quote.has_value(), static_cast<bool>(c.check));
        if (quote) {
            // Conversion alone knows no earlier price, so the direction is equal until
            // record_price compares it with a table.
            EXPECT_EQ(quote->direction, std::strong_ordering::equal);
            c.check(*quote);
        }
    }
}

// has_key must answer as if the key had been built and compared. key() serves as the reference, so
// no expected results are written out, and each quote is tried against each text.
TEST(Quotes, HasKeyAgreesWithTheBuiltKey) {
    auto quote = [](std::string market, std::string symbol, std::string currency, std::string type) {
        Quote q;
        q.market = std::move(market);
        q.symbol = std::move(symbol);
        q.currency = std::move(currency);
        q.asset_type = std::move(type);
        return q;
    };
    // The awkward quotes are a bare Cripto key, empty parts that leave adjacent colons, and a
    // symbol that holds a colon itself. With "A:B" the key has five segments, so splitting it at
    // colons would not give back the four parts.
    const std::vector<Quote> quotes{
        quote("NYSE", "KO", "USD", "ACCION"),
        quote("Cripto", "BTC", "USD", "X"),
        quote("NASDAQ", "AAPL", "", ""),
        quote("BCBA", "A:B", "ARS", "CEDEAR"),
        quote("", "", "", ""),
    };
    // Near misses surround the real keys: one letter short, letters too many, a part missing or
    // empty, other case, one colon more or less. They catch a match that stops at a prefix or
    // ignores what is left over.
    const std::vector<std::string> keys{
        "NYSE:KO:USD:ACCION",
        "NYSE:KO:USD:ACCIO",
        "NYSE:KO:USD:ACCIONES",
        "NYSE:KO:USD",
        "NYSE:KO::ACCION",
        "NYSE:K:USD:ACCION",
        "nyse:KO:USD:ACCION",
        "BTC",
        "Cripto:BTC:USD:X",
        "NASDAQ:AAPL::",
        "NASDAQ:AAPL:",
        "NASDAQ:AAPL:::",
        "BCBA:A:B:ARS:CEDEAR",
        "BCBA:A::B:ARS:CEDEAR",
        ":::",
        "",
        "::",
    };
    for (const auto& q : quotes)
        for (const auto& key : keys) EXPECT_EQ(q.has_key(key), q.key() == key) << q.key() << " against " << key;
}

// The steps share one table and depend on their order, since each priced quote is compared with
// the price the one before it left under the same key.
TEST(Quotes, RecordPriceComparesWithThePreviousRound) {
    watcher::PriceTable table;
    auto first = convert(crypto()).value();
    first.record_price(table);
    EXPECT_EQ(first.direction, std::strong_ordering::equal);
    EXPECT_EQ(table.at("BTC"), Decimal(101)); // the buy price, not the last price

    // The last price of 90 differs from the stored 101 but does not count, because the buy price
    // is present and is still 101.
    auto same = convert(crypto(R"("lastPrice":"90")")).value();
    same.record_price(table);
    EXPECT_EQ(same.direction, std::strong_ordering::equal);

    auto higher =
        convert(
            R"({"symbol":"BTC","currency":"ARS","buyPrice":"101.50","sellPrice":"100","legs":[{"updatedAt":"2026-03-02T17:05:00Z"}]})")
            .value();
    higher.record_price(table);
    EXPECT_EQ(higher.direction, std::strong_ordering::greater);

    // 101.5000 equals the stored 101.50 by value; a comparison of the texts would see a change
    // where there is none.
    auto lower_scale =
        convert(
            R"({"symbol":"BTC","currency":"ARS","buyPrice":"101.5000","sellPrice":"100","legs":[{"updatedAt":"2026-03-02T17:05:00Z"}]})")
            .value();
    lower_scale.record_price(table);
    EXPECT_EQ(lower_scale.direction, std::strong_ordering::equal);

    // The direction is set to less beforehand so that it shows whether record_price touched it. A
    // quote with no price must leave both its direction and the table alone.
    auto unpriced = convert(broker()).value();
    unpriced.direction = std::strong_ordering::less;
    unpriced.record_price(table);
    EXPECT_EQ(unpriced.direction, std::strong_ordering::less);
    EXPECT_EQ(table.size(), 1u);

    // Without a buy price the last price is recorded, here under a second key next to BTC.
    auto last_only = convert(broker(R"("lastPrice":"10")")).value();
    last_only.record_price(table);
    EXPECT_EQ(table.at("NYSE:SPY:USD:ETF"), Decimal(10));
}

// Gathers what is sent, in the order sent. The sink refers to the local list, so run must do all
// its sending before it returns.
std::vector<Event> collect(std::function<void(const watcher::Sink&)> run) {
    std::vector<Event> events;
    run([&](Event event) { events.push_back(std::move(event)); });
    return events;
}

TEST(Quotes, CryptoWatchlistPublishesSymbolsThenQuotes) {
    // Of the seven elements only two survive. The number 7 is no record, the first ETH has the
    // broker form, SOL is not among the symbols, the next ETH has no legs and the one after
    // repeats buyPrice. BTC and the last ETH remain, so earlier bad records for a symbol don't use
    // up its place.
    auto watchlist =
        json::read<watcher::Watchlist>(R"({"symbols":["BTC","ETH","BTC"],"quotes":[7,)" + broker("", "ETH") + "," +
                                       crypto() + "," + crypto("", "SOL") + R"(,{"symbol":"ETH","legs":[]},)" +
                                       crypto(R"("buyPrice":"102")", "ETH") + "," + crypto("", "ETH") + "]}");
    ASSERT_TRUE(watchlist.has_value()) << watchlist.error();
    watcher::PriceTable table;
    auto events = collect([&](const watcher::Sink& send) { std::move(*watchlist).publish(send, table); });
    ASSERT_EQ(events.size(), 2u);
    // The symbols go out as received, with BTC twice, yet BTC gets one quote below.
    EXPECT_EQ(std::get<Event::Symbols>(events[0].v).symbols, (std::vector<std::string>{"BTC", "ETH", "BTC"}));
    const auto& quotes = std::get<Event::Quotes>(events[1].v).quotes;
    ASSERT_EQ(quotes.size(), 2u);
    EXPECT_EQ(quotes[0].symbol, "BTC");
    EXPECT_EQ(quotes[1].symbol, "ETH");
    // Only published quotes leave a price: SOL converts well by itself but is not listed, so it
    // must not appear in the table.
    EXPECT_EQ(table.size(), 2u);
}

TEST(Quotes, CryptoWatchlistWithoutValidQuotesReportsTheStatus) {
    // Each element fails for its own reason: a number, a broker record for a listed symbol, and a
    // valid crypto record for a symbol that is not listed. With none left, a status takes the
    // place of the quotes event.
    auto watchlist = json::read<watcher::Watchlist>(R"({"symbols":["BTC"],"quotes":[5,)" + broker("", "BTC") + "," +
                                                    crypto("", "XRP") + "]}");
    ASSERT_TRUE(watchlist.has_value()) << watchlist.error();
    watcher::PriceTable table;
    auto events = collect([&](const watcher::Sink& send) { std::move(*watchlist).publish(send, table); });
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<Event::Symbols>(events[0].v));
    EXPECT_EQ(std::get<Event::Status>(events[1].v).text, "Sin cotizaciones recientes");
    EXPECT_TRUE(table.empty());
}

// A tool result as the peer sends it: raw text, the only way a key can be repeated, so that the
// repeat must reach the record readers through the MCP client intact.
template <class Record>
std::expected<Record, watcher::Failure> call_peer(const std::string& structured, const std::string& tool) {
    runtime::Command peer{market_server::node(),
                          {std::getenv("WEZ_MCP_PEER"),
                           R"(reply:{"jsonrpc":"2.0","id":$id,"result":{"structuredContent":)" + structured + "}}"},
                          {{"PATH", "/usr/bin:/bin"}}};
    // Starts as a failure, so that a session that does not open leaves an answer the callers treat
    // as a failed call.
    std::expected<Record, watcher::Failure> answer = std::unexpected(watcher::Failure::Transport);
    runtime::run([&]() -> runtime::Task<void> {
        auto session = co_await mcp::Session::open(peer, 10s);
        if (!session) co_return;
        answer = co_await watcher::call_with<Record>(*session, tool, json::Value::object(), 10s);
        // Reached whether the call succeeded or not, because its outcome is stored and not acted
        // on here; only a session that never opened skips it.
        co_await session->close();
    });
    return answer;
}

std::vector<std::string> crypto_symbols(const std::string& structured) {
    auto watchlist = call_peer<watcher::Watchlist>(structured, "get_crypto_watchlist");
    // A failed call gives a one-element list with this text, which keeps it apart from an answer
    // whose quotes were all dropped: that one gives an empty list.
    if (!watchlist) return {"the call failed"};
    watcher::PriceTable table;
    auto events = collect([&](const watcher::Sink& send) { std::move(*watchlist).publish(send, table); });
    std::vector<std::string> symbols;
    for (const auto& event : events)
        if (const auto* quotes = std::get_if<Event::Quotes>(&event.v))
            for (const auto& quote : quotes->quotes) symbols.push_back(quote.symbol);
    return symbols;
}

// Takes and returns the same types as crypto_symbols, so that one case table can hold either
// function.
std::vector<std::string> snapshot_symbols(const std::string& structured) {
    auto snapshot = call_peer<prices::Snapshot>(structured, "get_crypto_market_snapshot");
    if (!snapshot) return {"the call failed"};
    std::vector<std::string> symbols;
    for (const auto& row : snapshot->rows()) symbols.push_back(row.symbol);
    return symbols;
}

// Here the extra goes in the middle of the object and must bring its own trailing comma, unlike
// the extras of broker and crypto, which are given without one.
std::string row(std::string_view symbol, std::string_view extra = "") {
    return R"({"symbol":")" + std::string(symbol) + R"(","currency":"USD","lastPrice":"1.5",)" + std::string(extra) +
           R"("updatedAt":"2026-03-02T17:05:00Z"})";
}

// A key given twice costs the element it stands in, exactly as any other unreadable element
// would; the answer's own object with a repeat has no meaning, and the call fails.
TEST(Quotes, ARepeatedKeyCostsOnlyTheElementItStandsIn) {
    // The repeat sits one level down: the quote's own keys are unique, and the unreadable leg
    // still has to cost the whole ETH quote, with no broker keys to fall back on.
    const std::string twice_in_leg =
        R"({"symbol":"ETH","currency":"ARS","buyPrice":"1","sellPrice":"1",)"
        R"("legs":[{"updatedAt":"2026-03-02T17:05:00Z","updatedAt":"2026-03-02T17:06:00Z"}]})";
    struct Case {
        std::string name, structured;
        std::vector<std::string> (*symbols)(const std::string&);
        std::vector<std::string> arrived;
    };
    const Case cases[] = {
        {"in one crypto quote",
         R"({"symbols":["BTC","ETH","SOL"],"quotes":[)" + crypto() + "," + crypto(R"("buyPrice":"102")", "ETH") + "," +
             crypto("", "SOL") + "]}",
         crypto_symbols,
         {"BTC", "SOL"}},
        {"in a leg of one crypto quote",
         R"({"symbols":["BTC","ETH","SOL"],"quotes":[)" + crypto() + "," + twice_in_leg + "," + crypto("", "SOL") +
             "]}",
         crypto_symbols,
         {"BTC", "SOL"}},
        {"at the top of the crypto watchlist",
         R"({"symbols":["BTC"],"quotes":[)" + crypto() + R"(],"symbols":["BTC"]})",
         crypto_symbols,
         {"the call failed"}},
        {"in one snapshot row",
         R"({"quotes":[)" + row("BTC") + "," + row("ETH", R"("lastPrice":"2",)") + "," + row("SOL") + "]}",
         snapshot_symbols,
         {"BTC", "SOL"}},
        {"at the top of the snapshot",
         R"({"quotes":[)" + row("BTC") + R"(],"quotes":[]})",
         snapshot_symbols,
         {"the call failed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.symbols(c.structured), c.arrived);
    }
}

// Broker record of SPY with the given extra keys.
std::string spy(std::string_view extra) { return broker(extra); }

// Takes both lists as comma-separated records without brackets. Without a shared table the prices
// go into a fresh one, so directions start from nothing; a test that follows prices over several
// rounds has to pass its own.
Event::Broker broker_event(const std::string& quotes, const std::string& market_quotes,
                           std::string_view unavailable = "[]", watcher::PriceTable* shared = nullptr) {
    watcher::PriceTable local;
    auto read = json::read<BrokerWatchlist>(R"({"catalog":["NYSE:SPY:USD:ETF","BCBA:GGAL:ARS:ACC"],"quotes":[)" +
                                            quotes + R"(],"marketQuotes":[)" + market_quotes + R"(],"unavailable":)" +
                                            std::string(unavailable) + R"(,"portfolioReturnPercent":"3.25"})");
    EXPECT_TRUE(read.has_value()) << (read ? "" : read.error());
    if (!read) return {};
    return std::move(*read).event(shared ? *shared : local);
}

TEST(Quotes, MarketQuotesMergeIntoListQuotes) {
    // The listed quote that the cases below are measured against: time 17:00:00, price 500, sides
    // 501 and 499, change 1.5 and return 8.
    const std::string listed = spy(
        R"("lastPrice":"500","buyPrice":"501","sellPrice":"499","changePercent":"1.5","returnPercent":"8","updatedAt":"2026-03-02T17:00:00Z")");

    struct Case {
        std::string name;
        std::string market_quote;
        std::function<void(const std::vector<Quote>&)> check;
    };
    const Case cases[] = {
        {"newer without side prices takes the listed sides and return",
         spy(R"("lastPrice":"505","updatedAt":"2026-03-02T17:01:00Z")"),
         [](const std::vector<Quote>& list) {
             // The market quote is a minute newer, so its price and time win. It has no sides and
             // no return of its own, and those are filled in from the listed quote.
             ASSERT_EQ(list.size(), 1u);
             EXPECT_EQ(list[0].price, Decimal(505));
             EXPECT_EQ(list[0].time_text, "14:01");
             EXPECT_EQ(list[0].buy, Decimal(501));
             EXPECT_EQ(list[0].sell_text, "499,00");
             EXPECT_EQ(list[0].return_percent, Decimal(8));
             EXPECT_FALSE(list[0].change); // the prices differ, so the listed change is not its change
         }},
        {"one second older keeps the listed quote", spy(R"("lastPrice":"505","updatedAt":"2026-03-02T16:59:59Z")"),
         [](const std::vector<Quote>& list) {
             // A single second decides: 16:59:59 is older than 17:00:00 and loses, while an equal
             // time, two cases below, lets the market quote win.
             ASSERT_EQ(list.size(), 1u);
             EXPECT_EQ(list[0].price, Decimal(500));
         }},
        {"without a time against a timed listed quote is older", spy(R"("lastPrice":"505")"),
         [](const std::vector<Quote>& list) { EXPECT_EQ(list[0].price, Decimal(500)); }},
        {"equal time wins", spy(R"("lastPrice":"505","updatedAt":"2026-03-02T17:00:00Z")"),
         [](const std::vector<Quote>& list) { EXPECT_EQ(list[0].price, Decimal(505)); }},
        {"without a price it is dropped", spy(R"("updatedAt":"2026-03-02T18:00:00Z")"),
         [](const std::vector<Quote>& list) {
             // Being an hour newer does not help a market quote without a price; it is dropped
             // before it could blank the listed one.
             ASSERT_EQ(list.size(), 1u);
             EXPECT_EQ(list[0].price, Decimal(500));
         }},
        {"same price without change takes the listed change",
         spy(R"("lastPrice":"500.00","updatedAt":"2026-03-02T17:02:00Z","buyPrice":"502")"),
         [](const std::vector<Quote>& list) {
             // 500.00 equals the listed 500 by value, so the listed change still describes this
             // price and is carried over.
             EXPECT_EQ(list[0].change, dec("1.5"));
             EXPECT_EQ(list[0].change_text->first, "+1,50%");
             EXPECT_EQ(list[0].buy, Decimal(502)); // own side price kept
             // The listed sell of 499 is not mixed in: the sides are borrowed only when the market
             // quote has neither, so a pair never combines two sources.
             EXPECT_FALSE(list[0].sell);
         }},
        {"another key is appended",
         R"({"symbol":"GGAL","currency":"ARS","market":"BCBA","name":"Galicia","assetType":"ACC","lastPrice":"7000"})",
         [](const std::vector<Quote>& list) {
             ASSERT_EQ(list.size(), 2u);
             EXPECT_EQ(list[1].key(), "BCBA:GGAL:ARS:ACC");
         }},
        {"crypto market quotes are dropped", crypto(),
         [](const std::vector<Quote>& list) { EXPECT_EQ(list.size(), 1u); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto event = broker_event(listed, c.market_quote);
        c.check(event.quotes);
        EXPECT_EQ(event.catalog.size(), 2u);
        EXPECT_EQ(event.portfolio_return, dec("3.25"));
        EXPECT_FALSE(event.partial);
    }
}

// The reverse of the untimed market quote above: whichever side lacks a time counts as the older
// one.
TEST(Quotes, ListedTimeLessQuoteLosesToATimedMarketQuote) {
    auto event =
        broker_event(spy(R"("lastPrice":"500")"), spy(R"("lastPrice":"505","updatedAt":"2026-03-02T17:01:00Z")"));
    ASSERT_EQ(event.quotes.size(), 1u);
    EXPECT_EQ(event.quotes[0].price, Decimal(505));
}

TEST(Quotes, BrokerListKeepsDuplicatesAndMeasuresTheSecondAgainstTheFirst) {
    watcher::PriceTable table;
    // The list is recorded in order against one table: 500 has nothing to compare with, then 490
    // is below it. Duplicates are both kept because merging by key applies to market quotes, not
    // to the list itself.
    auto event = broker_event(spy(R"("lastPrice":"500")") + "," + spy(R"("lastPrice":"490")") + "," + crypto() + "," +
                                  spy(R"("buyPrice":"1","sellPrice":"2")"),
                              "", "[]", &table);
    ASSERT_EQ(event.quotes.size(), 2u); // the crypto record and the crossed one are dropped
    EXPECT_EQ(event.quotes[0].direction, std::strong_ordering::equal);
    EXPECT_EQ(event.quotes[1].direction, std::strong_ordering::less);
    EXPECT_EQ(table.at("NYSE:SPY:USD:ETF"), Decimal(490));

    // The next round is measured against 490, the last price recorded, and not against 500: 495 is
    // therefore a rise.
    auto next = broker_event(spy(R"("lastPrice":"495")"), "", "[]", &table);
    EXPECT_EQ(next.quotes[0].direction, std::strong_ordering::greater);
}

TEST(Quotes, AMarketQuoteMergesIntoAnEarlierAppendedOne) {
    const std::string ggal_old =
        R"({"symbol":"GGAL","currency":"ARS","market":"BCBA","name":"Galicia","assetType":"ACC","lastPrice":"7000","updatedAt":"2026-03-02T17:00:00Z"})";
    const std::string ggal_new =
        R"({"symbol":"GGAL","currency":"ARS","market":"BCBA","name":"Galicia","assetType":"ACC","lastPrice":"7100","updatedAt":"2026-03-02T17:05:00Z"})";
    // The first GGAL has no listed counterpart and is appended after SPY. The second must find it
    // there and, being five minutes newer, replace it, which leaves two quotes and not three.
    auto event = broker_event(spy(R"("lastPrice":"500")"), ggal_old + "," + ggal_new);
    ASSERT_EQ(event.quotes.size(), 2u);
    EXPECT_EQ(event.quotes[1].price, Decimal(7100));
}

TEST(Quotes, UnavailableEntriesMakeTheUpdatePartial) {
    // A single unavailable entry is enough to mark the update partial, even though the quote that
    // did arrive has no price.
    EXPECT_TRUE(broker_event(spy(""), "", R"(["NYSE:XYZ"])").partial);
    EXPECT_FALSE(broker_event(spy(""), "", "[]").partial);
    // A missing unavailable list counts like an empty one, so an update with no quotes at all is
    // still not partial.
    auto absent = json::read<BrokerWatchlist>(R"({"quotes":[],"portfolioReturnPercent":null})").value();
    watcher::PriceTable table;
    auto event = std::move(absent).event(table);
    EXPECT_FALSE(event.partial);
    EXPECT_TRUE(event.quotes.empty());
    EXPECT_FALSE(event.portfolio_return);
}

} // namespace
