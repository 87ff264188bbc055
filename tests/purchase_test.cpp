/*
 * Checks the purchase rules that need no server: which orders may be sent, how an order is written
 * as JSON, which previews and receipts can be read, and which quotes can be bought. The order and
 * preview tables start from one good sample, change a fresh copy and compare the answer, so a
 * failure points at one rule. The samples lean on each other: the order's 10 at 1500.5 gives the
 * amount of 15005 in both previews, and both previews fall due on the Buenos Aires day of the
 * fixed instant they are matched at.
 */
#include "src/purchase.h"

#include <functional>
#include <gtest/gtest.h>
#include "src/watcher.h"

namespace {

// The parsed result is dereferenced unchecked, so pass only text the decimal parser accepts; a
// mistyped literal here is not reported as a test failure.
decimal::Decimal number(std::string_view text) { return *decimal::Decimal::parse(text); }

// The valid starting point of the tables. It is returned by value, so a row can spoil its own
// copy.
purchase::Order ggal() { return {"GGAL", "BCBA", "ARS", number("10"), number("1500.5")}; }

TEST(PurchaseOrder, ValidOnlyWhenEveryRuleHolds) {
    struct Case {
        std::string_view name;
        std::function<void(purchase::Order&)> change;
        bool valid;
    };
    // Rows that change only the market or only the currency show the two are checked apart: NASDAQ
    // passes here while the currency is still ARS. Decimals follow two rules: a quantity of 10.00
    // passes because its value is whole, while a limit of 1.000000000 is refused for its nine
    // written decimals, although its value is 1.
    const Case cases[] = {
        {"as asked", [](auto&) {}, true},
        {"NYSE in dollars", [](auto& o) { o.market = "NYSE", o.currency = "USD"; }, true},
        {"NASDAQ", [](auto& o) { o.market = "NASDAQ"; }, true},
        {"market in lower case", [](auto& o) { o.market = "bcba"; }, false},
        {"market with a trailing space", [](auto& o) { o.market = "BCBA "; }, false},
        {"crypto market", [](auto& o) { o.market = "Cripto"; }, false},
        {"currency in lower case", [](auto& o) { o.currency = "ars"; }, false},
        {"another currency", [](auto& o) { o.currency = "EUR"; }, false},
        {"no symbol", [](auto& o) { o.symbol.clear(); }, false},
        {"a blank symbol is still a symbol", [](auto& o) { o.symbol = " "; }, true},
        {"zero quantity", [](auto& o) { o.quantity = number("0"); }, false},
        {"negative quantity", [](auto& o) { o.quantity = number("-1"); }, false},
        {"quantity with decimal zeros", [](auto& o) { o.quantity = number("10.00"); }, true},
        {"fractional quantity", [](auto& o) { o.quantity = number("10.5"); }, false},
        {"zero limit", [](auto& o) { o.limit_price = number("0"); }, false},
        {"negative limit", [](auto& o) { o.limit_price = number("-1500.5"); }, false},
        {"limit with 8 decimals", [](auto& o) { o.limit_price = number("0.00000001"); }, true},
        {"limit with 9 decimals", [](auto& o) { o.limit_price = number("0.000000001"); }, false},
        {"limit whose 9th decimal is a zero", [](auto& o) { o.limit_price = number("1.000000000"); }, false},
        {"product beyond the decimal type",
         [](auto& o) {
             // Each number passes alone, being positive and whole, but the product is 10^15 x
             // 10^15 = 10^30. The row needs both changes, since either one with the other sample
             // value would not reach that size.
             o.quantity = number("1000000000000000");
             o.limit_price = number("1000000000000000");
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto order = ggal();
        c.change(order);
        EXPECT_EQ(order.valid(), c.valid);
    }
}

TEST(PurchaseOrder, IsSentWithItsFiveKeysInOrderAndDecimalsAsStrings) {
    auto order = ggal();
    // The whole text is compared, so a renamed key, another key order or a decimal written without
    // quotes fails here.
    EXPECT_EQ(*json::write(order),
              R"({"symbol":"GGAL","market":"BCBA","currency":"ARS","quantity":"10","limitPrice":"1500.5"})");
}

// 15:00 UTC on 4 March 2026 is noon in Buenos Aires.
const zones::Instant noon = *zones::parse_rfc3339("2026-03-04T15:00:00Z");

// The amounts are fixed, not worked out from the order: 15005 is right for ggal() only. An order
// with another quantity or limit still gets 15005.
purchase::Preview preview_of(const purchase::Order& order) {
    return {order, "token-1", "2026-03-04", "T1", number("15005"), number("75.03"), number("15.76"), number("12.00")};
}

TEST(PurchasePreview, MatchesOnlyTheOrderAskedForDueTodayInBuenosAires) {
    struct Case {
        std::string_view name;
        std::function<void(purchase::Preview&)> change;
        bool matches;
        // Defaults to noon, so only the rows about the day's change give an instant of their own.
        zones::Instant now = noon;
    };
    // Decimals are compared by value, so 10.0 matches 10 and 1500.500 matches 1500.5, while text
    // must be equal to the letter. The last instants are the edge of the day: 02:30 UTC on 5 March
    // is 23:30 on 4 March in Buenos Aires, three hours behind, so 2026-03-04 is still today there.
    const Case cases[] = {
        {"as asked", [](auto&) {}, true},
        {"quantity echoed with a decimal zero", [](auto& p) { p.order.quantity = number("10.0"); }, true},
        {"limit echoed with more zeros", [](auto& p) { p.order.limit_price = number("1500.500"); }, true},
        {"another limit", [](auto& p) { p.order.limit_price = number("1500.51"); }, false},
        {"another quantity", [](auto& p) { p.order.quantity = number("11"); }, false},
        {"another symbol", [](auto& p) { p.order.symbol = "ggal"; }, false},
        {"another market", [](auto& p) { p.order.market = "NYSE"; }, false},
        {"another currency", [](auto& p) { p.order.currency = "USD"; }, false},
        {"due yesterday", [](auto& p) { p.due_date = "2026-03-03"; }, false},
        {"due tomorrow", [](auto& p) { p.due_date = "2026-03-05"; }, false},
        {"due date in another form", [](auto& p) { p.due_date = "2026-3-4"; }, false},
        {"02:30 UTC is still the day before in Buenos Aires", [](auto&) {}, true,
         *zones::parse_rfc3339("2026-03-05T02:30:00Z")},
        {"so the UTC date does not match then", [](auto& p) { p.due_date = "2026-03-05"; }, false,
         *zones::parse_rfc3339("2026-03-05T02:30:00Z")},
        {"settlement in lower case", [](auto& p) { p.settlement_term = "t1"; }, false},
        {"settlement with a plus", [](auto& p) { p.settlement_term = "T+1"; }, false},
        {"another settlement", [](auto& p) { p.settlement_term = "T2"; }, false},
        {"no token", [](auto& p) { p.token.clear(); }, false},
        {"zero amount", [](auto& p) { p.amount = number("0"); }, false},
        {"zero commission", [](auto& p) { p.commission = number("0"); }, true},
        {"vat of minus one cent", [](auto& p) { p.vat = number("-0.01"); }, false},
        {"negative market fee", [](auto& p) { p.market_fee = number("-1"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto preview = preview_of(ggal());
        c.change(preview);
        // The preview is held against a new ggal(), not against the order inside it, which the row
        // may have changed.
        EXPECT_EQ(preview.matches(ggal(), c.now), c.matches);
    }
}

TEST(PurchasePreview, AnInvalidOrderNeverMatchesEvenWhenEchoed) {
    // The same 2.5 stands in the order asked for and in its echo, so a difference between the two
    // cannot be what refuses it.
    auto order = ggal();
    order.quantity = number("2.5");
    EXPECT_FALSE(preview_of(order).matches(order, noon));
}

constexpr std::string_view full_preview =
    R"({"symbol":"GGAL","market":"BCBA","currency":"ARS","quantity":"10","limitPrice":"1500.5",)"
    R"("token":"t","dueDate":"2026-03-04","settlementTerm":"T1","amount":"15005","commission":"75.03",)"
    R"("vat":"15.76","marketFee":"12.00"})";

// The preview with one key's value replaced (or the key dropped, for an empty value).
std::string with(std::string_view key, std::string_view value) {
    // The value is itself JSON text: 15005 goes in as a number, and a string must bring its own
    // quotes, as "diez" does. That lets a row give a key the wrong type as well as a wrong value.
    auto parsed = *json::parse(full_preview);
    if (value.empty()) parsed.erase(std::string(key));
    else parsed[std::string(key)] = *json::parse(value);
    return parsed.dump();
}

TEST(PurchasePreview, ReadsOnlyWithEveryKeyAndDecimalsAsStrings) {
    auto read = json::read<purchase::Preview>(full_preview);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->order.limit_price, number("1500.5"));
    // The text keeps the zeros as sent: 12.00 is not shortened to 12.
    EXPECT_EQ(read->market_fee.text(), "12.00");
    EXPECT_TRUE(read->matches(ggal(), noon));

    auto extra = *json::parse(full_preview);
    extra["note"] = "ignored";
    EXPECT_TRUE(json::read<purchase::Preview>(extra.dump()).has_value()) << "an unknown key is skipped";

    struct Case {
        std::string_view name, key, value; // an empty value drops the key
    };
    // Each row spoils one key of a preview that was just read whole, so that key alone explains
    // the refusal. The order's keys lie beside the preview's own, so a missing symbol makes the
    // whole preview unreadable.
    const Case unreadable[] = {
        {"amount as a number", "amount", "15005"},
        {"no market fee", "marketFee", ""},
        {"no symbol", "symbol", ""},
        {"no limit price", "limitPrice", ""},
        {"quantity not a decimal", "quantity", R"("diez")"},
        {"token not a string", "token", "7"},
        {"due date null", "dueDate", "null"},
    };
    for (const auto& c : unreadable) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(json::read<purchase::Preview>(with(c.key, c.value)).has_value());
    }
}

TEST(PurchaseReceipt, NeedsOnlyAnOrderIdString) {
    // Reading does not judge the id: three spaces are a string and come back untouched. Refusing a
    // blank id is left to the worker, whose test expects such a confirmation to end as Unknown.
    auto blank = json::read<purchase::Receipt>(R"({"orderId":"   ","status":"accepted"})");
    ASSERT_TRUE(blank.has_value());
    EXPECT_EQ(blank->order_id, "   ");
    EXPECT_FALSE(json::read<purchase::Receipt>(R"({"orderId":12})").has_value());
    EXPECT_FALSE(json::read<purchase::Receipt>(R"({})").has_value());
}

TEST(PurchaseSupported, OnlyTheBrokersMarketsInPesosOrDollars) {
    struct Case {
        std::string market, currency;
        bool supported;
    };
    // The market and the currency are judged separately, so BCBA in dollars passes, and letter
    // case counts in both.
    const Case cases[] = {
        {"BCBA", "ARS", true},    {"NYSE", "USD", true},  {"NASDAQ", "USD", true}, {"BCBA", "USD", true},
        {"Cripto", "ARS", false}, {"NYSE", "EUR", false}, {"nyse", "USD", false},  {"NYSE", "usd", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.market + " " + c.currency);
        watcher::Quote quote;
        quote.symbol = "X";
        quote.market = c.market;
        quote.currency = c.currency;
        EXPECT_EQ(purchase::supported(quote), c.supported);
    }
}

} // namespace
