/*
 * Tests the json layer by reading small sample records from JSON text, writing them back and
 * comparing values, error messages and output bytes. The json_schema overloads tell the layer
 * which keys, aliases, defaults and shapes belong to the sample types, so each schema and the
 * tests that use it must change together. Texts and expected results sit mostly in tables of
 * cases; a test walks its table and usually passes the text to read_both_ways, which reads it
 * directly and through a parsed value and compares the two outcomes. The tests share only constant
 * tables and helper functions, so they can run in any order.
 */
#include "platform/json/json.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace sample {

enum class Metric { Price, Change, Volume };
// The overload takes json::Tag<Metric>, so an unqualified call can find it by argument-dependent
// lookup: the namespace of the template argument counts too. It has to stay in the same namespace
// as Metric, and the same holds for the other json_schema overloads and their types.
constexpr auto json_schema(json::Tag<Metric>) {
    // The names are matched exactly, case included: "price" is refused. The refusal lists them in
    // this order, so reordering or renaming them changes the message expected in refused_books.
    return json::names<Metric>({{Metric::Price, "Price"}, {Metric::Change, "Change"}, {Metric::Volume, "Volume"}});
}

// Shaped like the persisted book: every key defaulted, rules with required and defaulted keys.
struct Rule {
    std::string key;
    Metric metric = Metric::Price;
    bool usd = false;
    // The initializer only serves rules built in code. The schema makes "above" a required key, so
    // a text without it is refused and never falls back to false.
    bool above = false;
    std::uint32_t count = 0;
    friend bool operator==(const Rule&, const Rule&) = default;
};
constexpr auto json_schema(json::Tag<Rule>) {
    // The order of the members here is the order of the keys when a rule is written: key, metric,
    // usd, above, count.
    return json::object(json::required("key", &Rule::key), json::required("metric", &Rule::metric),
                        json::defaulted("usd", &Rule::usd), json::required("above", &Rule::above),
                        json::defaulted("count", &Rule::count));
}

struct Book {
    bool usd = false;
    // Change is not the enum's zero value, so a default lost on the way would show up as Price
    // instead of passing unnoticed.
    Metric metric = Metric::Change;
    // A "keys" array in the text replaces this list as a whole. {"keys":["NYSE:SPY"]} gives one
    // key, not four, and {"keys":[]} gives none.
    std::vector<std::string> keys{"BTC", "ETH", "USDC"};
    std::string selected = "BTC";
    std::vector<Rule> alerts;
    // The map sorts its keys, so entries are written in key order, whatever order they were
    // inserted or read in. Round-trip texts must therefore list them sorted.
    std::map<std::string, std::int64_t> seen;
    std::optional<std::string> note;
    friend bool operator==(const Book&, const Book&) = default;
};
constexpr auto json_schema(json::Tag<Book>) {
    // With every key defaulted, "{}" reads as a default Book. Defaulted does not mean nullable:
    // null is accepted for note, an optional, but refused for a plain member such as selected.
    return json::object(json::defaulted("usd", &Book::usd), json::defaulted("metric", &Book::metric),
                        json::defaulted("keys", &Book::keys), json::defaulted("selected", &Book::selected),
                        json::defaulted("alerts", &Book::alerts), json::defaulted("seen", &Book::seen),
                        json::defaulted("note", &Book::note));
}

// Shaped like a broker quote: aliases, flattened parts, and an untagged choice of two forms.
struct Leg {
    std::string updated_at;
    friend bool operator==(const Leg&, const Leg&) = default;
};
constexpr auto json_schema(json::Tag<Leg>) { return json::object(json::required("updatedAt", &Leg::updated_at)); }

struct Instrument {
    struct Crypto {
        std::vector<Leg> legs;
        friend bool operator==(const Crypto&, const Crypto&) = default;
    };
    struct Broker {
        std::string market;
        std::string name;
        std::optional<std::string> updated_at;
        friend bool operator==(const Broker&, const Broker&) = default;
    };
    // The order of the alternatives is behaviour: they are tried from first to last and the first
    // that fits wins, so a text with both legs and broker keys becomes Crypto. ChoiceCase::form
    // holds the index into this list, and refusals give their reasons in the same order.
    std::variant<Crypto, Broker> v;
    friend bool operator==(const Instrument&, const Instrument&) = default;
};
constexpr auto json_schema(json::Tag<Instrument::Crypto>) {
    return json::object(json::required("legs", &Instrument::Crypto::legs));
}
constexpr auto json_schema(json::Tag<Instrument::Broker>) {
    // Only updatedAt may be missing here. Without market or name this form does not fit, and the
    // reason ends up in the message of the choice as a whole.
    return json::object(json::required("market", &Instrument::Broker::market),
                        json::required("name", &Instrument::Broker::name),
                        json::defaulted("updatedAt", &Instrument::Broker::updated_at));
}
// The variant is flattened and has no key of its own, so the keys of the chosen form stand
// directly in the surrounding object. Reference flattens Instrument once more, which puts legs or
// market beside symbol.
constexpr auto json_schema(json::Tag<Instrument>) { return json::object(json::flatten(&Instrument::v)); }

struct Changes {
    std::optional<std::string> week;
    std::optional<std::string> month;
    friend bool operator==(const Changes&, const Changes&) = default;
};
constexpr auto json_schema(json::Tag<Changes>) {
    // Both keys are defaulted, so this part also reads from an object that has neither of them,
    // leaving both members empty.
    return json::object(json::defaulted("changeWeek", &Changes::week), json::defaulted("changeMonth", &Changes::month));
}

// A per-field reader: the text of a number or of a string, null and "" absent.
std::expected<std::optional<std::string>, std::string> loose_text(const json::Value& value) {
    // Null has to be accepted here, since the reader is also called for a key whose value is null.
    // Without this line it would fall through to the refusal below.
    if (value.is_null()) return std::nullopt;
    // number_text gives nothing for a value that is not a number, so strings and booleans go on to
    // the next check. The number 2.5 returns here as "2.5".
    if (auto text = json::number_text(value)) return text;
    if (!value.is_string()) return std::unexpected("expected a number or a string");
    // Reached only for strings. An empty one counts as absent, so "last":"" and "last":null give
    // the same result as leaving the key out.
    if (value.get_ref<const std::string&>().empty()) return std::nullopt;
    return value.get<std::string>();
}

struct Reference {
    std::string symbol;
    std::optional<std::string> change;
    std::optional<std::string> volume;
    std::optional<std::string> last;
    Instrument instrument;
    Changes changes;
    friend bool operator==(const Reference&, const Reference&) = default;
};
constexpr auto json_schema(json::Tag<Reference>) {
    // The order matters twice. Keys are written in this order, with flattened parts in their
    // place, and a clash between a key and its aliases names them in the order declared here:
    // volume, volume24h, vol.
    return json::object(json::required("symbol", &Reference::symbol),
                        json::defaulted("change", &Reference::change).alias("change24h"),
                        json::defaulted("volume", &Reference::volume).alias("volume24h").alias("vol"),
                        json::defaulted("last", &Reference::last).read_with(loose_text),
                        json::flatten(&Reference::instrument), json::flatten(&Reference::changes));
}

// Written without absent keys; read also from an array of its values.
struct Item {
    std::string symbol;
    std::string market;
    friend bool operator==(const Item&, const Item&) = default;
};
constexpr auto json_schema(json::Tag<Item>) {
    // In the array form the position decides the member, following this declaration:
    // ["GGAL","BCBA"] gives symbol GGAL and market BCBA. Swapping the two entries would silently
    // swap the values, as both are strings.
    return json::object(json::required("symbol", &Item::symbol), json::required("market", &Item::market)).or_array();
}

// The tests only write this type. Reading it through read_both_ways would need an operator==,
// which it does not have.
struct Plan {
    std::optional<std::string> list_id;
    std::optional<std::string> name;
    std::vector<Item> add;
};
constexpr auto json_schema(json::Tag<Plan>) {
    // omit_empty drops the key when the optional holds nothing, where a plain defaulted optional
    // is written as null. It is not set on add, so an empty list is still written as "add":[].
    return json::object(json::defaulted("listId", &Plan::list_id).omit_empty(),
                        json::defaulted("name", &Plan::name).omit_empty(), json::required("add", &Plan::add));
}

// A pair kept as a two-element array.
struct Sample {
    std::int64_t seconds = 0;
    std::string price;
    friend bool operator==(const Sample&, const Sample&) = default;
};
// Seconds stand first and the price second, with no object form as an alternative: [1,"2.5"]
// reads, while ["2",1] fails at its element [0].
constexpr auto json_schema(json::Tag<Sample>) { return json::array(&Sample::seconds, &Sample::price); }

// A type with its own reader and writer: a colon-joined pair written as one string.
struct Pair {
    std::string left, right;
    friend bool operator==(const Pair&, const Pair&) = default;
};
// Splits at the first colon, so further colons stay in the right part: "a:b:c" gives "a" and
// "b:c". Either part may be empty, but a text without a colon is refused. The error carries no
// path; the caller puts one in front, as in "[1]: expected a colon".
inline std::expected<Pair, std::string> read_pair(const json::Value& value) {
    if (!value.is_string()) return std::unexpected("expected a pair text");
    const auto& text = value.get_ref<const std::string&>();
    auto colon = text.find(':');
    if (colon == text.npos) return std::unexpected("expected a colon");
    // When the colon is the last character, colon + 1 equals the length, which substr accepts and
    // answers with an empty string. So "c:" gives "c" and "".
    return Pair{text.substr(0, colon), text.substr(colon + 1)};
}
// The inverse of read_pair as long as left holds no colon, because reading splits at the first
// one.
inline json::Value write_pair(const Pair& pair) { return pair.left + ":" + pair.right; }
constexpr auto json_schema(json::Tag<Pair>) { return json::custom<Pair>(read_pair, write_pair); }

// Decimal members: a required plain one, an optional one, and the two field readers.
struct Amounts {
    decimal::Decimal target;
    std::optional<decimal::Decimal> limit;
    std::optional<decimal::Decimal> last;
    std::optional<decimal::Decimal> week;
    // Compares the written text instead of the decimals, so the scale counts as well: 1.50 and 1.5
    // are different here, since writing keeps the places a value was read with.
    friend bool operator==(const Amounts& a, const Amounts& b) { return json::write(a) == json::write(b); }
};
constexpr auto json_schema(json::Tag<Amounts>) {
    // The members differ in what they accept. target and limit take decimal strings only, with
    // null also allowed for limit. last also takes "" as absent, while week takes numbers and null
    // but refuses "".
    return json::object(json::required("target", &Amounts::target), json::defaulted("limit", &Amounts::limit),
                        json::defaulted("last", &Amounts::last).read_with(json::decimal_text),
                        json::defaulted("week", &Amounts::week).read_with(json::loose_decimal));
}

} // namespace sample

namespace {

using namespace sample;
using testing::HasSubstr;

// Reads text both ways, directly and through a parsed value, and insists on one outcome.
template <class T> std::expected<T, std::string> read_both_ways(std::string_view text) {
    // T needs an operator==, because two successful reads are compared by value. That is why the
    // sample types that are read define one.
    auto direct = json::read<T>(text);
    auto value = json::parse(text);
    // A text that does not parse leaves no value for the second way, so all that can be checked is
    // that the direct read failed too. Its error is returned for the caller to inspect.
    if (!value) {
        EXPECT_FALSE(direct.has_value()) << "text read although it does not parse";
        return direct;
    }
    auto parsed = json::read<T>(*value);
    EXPECT_EQ(direct.has_value(), parsed.has_value()) << text;
    // When just one of the two reads succeeded, the check above has already reported it and
    // neither branch runs, so no missing value or error is touched.
    if (direct && parsed) {
        EXPECT_TRUE(*direct == *parsed) << text;
    } else if (!direct && !parsed) {
        EXPECT_EQ(direct.error(), parsed.error()) << text;
    }
    // Differences between the two ways are recorded as test failures and do not stop the caller,
    // which goes on to check the direct result.
    return direct;
}

// One input that must be refused and the message expected for it. Some tests look for the message
// as a part of the error and others require equality, so a shortened message only works with the
// former.
struct RefusedCase {
    std::string_view name, json, message;
};

// Each text breaks the syntax, the encoding or the range of numbers, not the shape of a record.
// The messages are fragments, because the test only searches for them within the whole error.
constexpr RefusedCase refused_texts[] = {
    {"trailing value", R"({} {})", "expected end of input"},
    {"trailing text", R"({"usd":true}x)", "expected end of input"},
    {"trailing bracket", "[1]]", "expected end of input"},
    {"nothing", "", "unexpected end of input"},
    {"unfinished", R"({"usd":)", "unexpected end of input"},
    {"comment", "{} // note", "expected end of input"},
    {"invalid UTF-8", "\"\xff\"", "invalid string"},
    {"number too large", "1e400", "number overflow"},
};

TEST(JsonParse, RefusesTrailingContentAndBadSyntax) {
    for (const auto& c : refused_texts) {
        SCOPED_TRACE(c.name);
        auto value = json::parse(c.json);
        ASSERT_FALSE(value.has_value());
        EXPECT_THAT(value.error(), HasSubstr(c.message));
        auto book = json::read<Book>(c.json);
        ASSERT_FALSE(book.has_value());
        // Reading a record has to report the same syntax error as plain parsing. "[1]]" is not an
        // object either, yet the complaint must be about the trailing bracket and not about the
        // shape.
        EXPECT_EQ(book.error(), value.error());
    }
}

// Parsing alone does not refuse a repeated key: both members survive, in their places. Refusing
// them is left to the reading of records and maps, so a list of raw values can hold an element
// whose repeats are judged later.
TEST(JsonParse, KeepsARepeatedKeyAsASecondMemberOfItsObject) {
    auto value = json::parse(R"({"list":[{"k":1,"j":2,"k":3}]})");
    ASSERT_TRUE(value.has_value()) << value.error();
    EXPECT_EQ(value->dump(), R"({"list":[{"k":1,"j":2,"k":3}]})");
    auto kept = json::read<json::Value>(R"([{"k":1,"k":2}])");
    ASSERT_TRUE(kept.has_value()) << kept.error();
    EXPECT_EQ((*kept)[0].size(), 2u);
}

TEST(JsonParse, DuplicateKeyLooksAtTheObjectItselfOnly) {
    // The expected result is the finished message, not the bare key. Repeats in a nested object or
    // inside an array element do not count, and a value that is not an object has no repeated key.
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {R"({"id":1,"result":{},"id":2})", R"(duplicate key "id")"},
        {R"({"id":1,"result":{"k":1,"k":2}})", std::nullopt},
        {R"([{"k":1,"k":2}])", std::nullopt},
        {R"("k")", std::nullopt},
    };
    for (const auto& [text, repeated] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(json::duplicate_key(json::parse(text).value()), repeated);
    }
}

TEST(JsonRecord, RefusesRepeatedKeysInLargeObjects) {
    // Builds an object with the members k0 to k99 and appends one more with the given key. Each
    // generated member ends in a comma, so the text is valid only because that last one follows.
    // In the format strings a doubled brace stands for a single one.
    auto object_with = [](std::string_view repeated) {
        std::string text = "{";
        for (int i = 0; i < 100; ++i) text += fmt::format("\"k{}\":{},", i, i);
        return text + fmt::format("\"{}\":0}}", repeated);
    };
    // The repeated key always comes last in the text, while its first occurrence is at the start,
    // in the middle or directly before it. A search that covered only part of the object would
    // miss some of these.
    for (std::string_view key : {"k0", "k15", "k16", "k99"}) {
        SCOPED_TRACE(key);
        auto map = read_both_ways<std::map<std::string, int>>(object_with(key));
        ASSERT_FALSE(map.has_value());
        EXPECT_EQ(map.error(), fmt::format("duplicate key \"{}\"", key));
    }
    // k100 is not among the generated keys, so the same construction has to read: 100 members and
    // the appended one make 101. This shows that the refusals above come from the repeat and not
    // from the size.
    auto distinct = read_both_ways<std::map<std::string, int>>(object_with("k100"));
    ASSERT_TRUE(distinct.has_value()) << distinct.error();
    EXPECT_EQ(distinct->size(), 101u);
}

TEST(JsonParse, AcceptsSameKeysInSiblingObjectsAndWhitespaceAround) {
    auto value = json::parse(" \n{\"a\":{\"k\":1},\"b\":{\"k\":2},\"c\":[{\"k\":1},{\"k\":2}]}\r\n\t ");
    ASSERT_TRUE(value.has_value()) << value.error();
    EXPECT_EQ((*value)["c"][1]["k"], 2);
}

TEST(JsonParse, RefusesNestingBeyondTheLimitWithoutCrashing) {
    // The brackets are never closed, so the text is unfinished as well as too deep. The expected
    // message shows that the limit is noticed before the end of the input is reached.
    std::string deep(100000, '[');
    auto value = json::parse(deep);
    ASSERT_FALSE(value.has_value());
    EXPECT_THAT(value.error(), HasSubstr("nesting deeper than 512 levels"));
    // 500 levels stay under the limit of 512, so properly closed nesting of that depth must still
    // parse.
    EXPECT_TRUE(json::parse(std::string(500, '[') + std::string(500, ']')).has_value());
}

TEST(JsonParse, KeepsMemberOrder) {
    auto value = json::parse(R"({"z":1,"a":2,"m":3})");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->dump(), R"({"z":1,"a":2,"m":3})");
}

struct BookCase {
    std::string_view name, json;
    Book expected;
};

TEST(JsonRecord, MissingDefaultedKeysKeepTheDefaultValue) {
    const Book defaults;
    Book with_keys;
    with_keys.keys = {"NYSE:SPY"};
    with_keys.usd = true;
    Book with_rule;
    with_rule.alerts = {Rule{.key = "BTC", .metric = Metric::Volume, .usd = false, .above = true, .count = 0}};
    with_rule.note = "hola";
    // Each expected Book starts from the defaults and changes only what its text mentions, so the
    // comparison also checks the members that the text leaves out.
    const BookCase cases[] = {
        {"empty object", "{}", defaults},
        {"some keys", R"({"keys":["NYSE:SPY"],"usd":true})", with_keys},
        {"rule without defaulted keys", R"({"alerts":[{"key":"BTC","metric":"Volume","above":true}],"note":"hola"})",
         with_rule},
        {"null optional", R"({"note":null})", defaults},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto book = read_both_ways<Book>(c.json);
        ASSERT_TRUE(book.has_value()) << book.error();
        EXPECT_TRUE(*book == c.expected);
    }
}

TEST(JsonRecord, UnknownKeysAreSkippedAtEveryLevel) {
    // Unknown keys appear at the top, inside a rule and with values of several kinds, among them a
    // nested object and null. None of them may disturb the known keys around them.
    auto book = read_both_ways<Book>(
        R"({"version":3,"keys":["A"],"alerts":[{"key":"A","extra":{"deep":[1,2]},"metric":"Price","above":false}],"z":null})");
    ASSERT_TRUE(book.has_value()) << book.error();
    EXPECT_EQ(book->keys, std::vector<std::string>{"A"});
    ASSERT_EQ(book->alerts.size(), 1u);
    EXPECT_EQ(book->alerts[0].key, "A");
}

// The paths join keys with dots and put array positions in brackets, counted from 0, as in
// alerts[0].count. For integers the written form decides and not the value: 2.0 and 2e0 are
// refused like 1.5. The limits are tested one step outside: 4294967296 is one above the largest
// 32-bit unsigned value and 9223372036854775808 one above the largest signed 64-bit value.
constexpr RefusedCase refused_books[] = {
    {"not an object", "[]", "expected an object, got an array"},
    {"missing required key", R"({"alerts":[{"key":"A","metric":"Price"}]})",
     R"(alerts[0]: missing required key "above")"},
    {"wrong type", R"({"usd":"true"})", "usd: expected a boolean, got a string"},
    {"null for a plain member", R"({"selected":null})", "selected: expected a string, got null"},
    {"name in the wrong case", R"({"metric":"price"})",
     R"(metric: unknown name "price" (expected one of "Price", "Change", "Volume"))"},
    {"name as a number", R"({"metric":0})", "metric: expected a name, got the number 0"},
    {"array element of the wrong type", R"({"keys":["A",2]})", "keys[1]: expected a string, got the number 2"},
    {"map value of the wrong type", R"({"seen":{"A":1,"B":"2"}})", "seen.B: expected an integer, got a string"},
    {"fraction for an integer", R"({"seen":{"A":1.5}})", "seen.A: expected an integer, got a number with a fraction"},
    {"integral fraction for an integer", R"({"seen":{"A":2.0}})",
     "seen.A: expected an integer, got a number with a fraction"},
    {"exponent for an integer", R"({"seen":{"A":2e0}})", "seen.A: expected an integer, got a number with a fraction"},
    {"negative for an unsigned", R"({"alerts":[{"key":"A","metric":"Price","above":true,"count":-1}]})",
     "alerts[0].count: expected an integer from 0 to 4294967295, got the number -1"},
    {"too large for the member", R"({"alerts":[{"key":"A","metric":"Price","above":true,"count":4294967296}]})",
     "alerts[0].count: expected an integer from 0 to 4294967295, got the number 4294967296"},
    {"too large for 64 bits", R"({"seen":{"A":9223372036854775808}})",
     "seen.A: expected an integer from -9223372036854775808 to 9223372036854775807"},
};

TEST(JsonRecord, RefusesWrongShapesWithThePathInTheMessage) {
    for (const auto& c : refused_books) {
        SCOPED_TRACE(c.name);
        auto book = read_both_ways<Book>(c.json);
        ASSERT_FALSE(book.has_value());
        EXPECT_THAT(book.error(), HasSubstr(c.message));
    }
}

struct AliasCase {
    std::string_view name, json;
    std::optional<std::string> change, volume; // when read
    std::string_view message;                  // when refused
};

// A clash is reported with the names in the order of the schema and not of the text. So
// "change24h" before "change" gives the same message as the reverse, and "vol" before "volume24h"
// still names "volume24h" first. The texts carry "legs":[] because a Reference needs one form of
// its instrument.
const AliasCase alias_cases[] = {
    {"key", R"({"symbol":"X","legs":[],"change":"1"})", "1", std::nullopt, ""},
    {"alias", R"({"symbol":"X","legs":[],"change24h":"2"})", "2", std::nullopt, ""},
    {"second alias", R"({"symbol":"X","legs":[],"vol":"3"})", std::nullopt, "3", ""},
    {"key and alias", R"({"symbol":"X","legs":[],"change":"1","change24h":"2"})", std::nullopt, std::nullopt,
     R"(key "change" is given twice (also as "change24h"))"},
    {"alias before key", R"({"symbol":"X","legs":[],"change24h":"2","change":"1"})", std::nullopt, std::nullopt,
     R"(key "change" is given twice (also as "change24h"))"},
    {"two aliases", R"({"symbol":"X","legs":[],"vol":"1","volume24h":"2"})", std::nullopt, std::nullopt,
     R"(key "volume24h" is given twice (also as "vol"))"},
    {"alias inside an array", R"([{"symbol":"X","legs":[]},{"symbol":"Y","legs":[],"volume":"1","vol":"1"}])",
     std::nullopt, std::nullopt, R"([1]: key "volume" is given twice (also as "vol"))"},
};

TEST(JsonRecord, AKeyAndItsAliasNameOneField) {
    for (const auto& c : alias_cases) {
        SCOPED_TRACE(c.name);
        // A text that starts with a bracket is a list of references. Such cases are all refusals,
        // so only the message is compared, including the position in front of it.
        if (c.json.starts_with('[')) {
            auto list = read_both_ways<std::vector<Reference>>(c.json);
            ASSERT_FALSE(list.has_value());
            EXPECT_EQ(list.error(), c.message);
            continue;
        }
        auto reference = read_both_ways<Reference>(c.json);
        // An empty message marks a text that must read.
        if (!c.message.empty()) {
            ASSERT_FALSE(reference.has_value());
            EXPECT_EQ(reference.error(), c.message);
            continue;
        }
        ASSERT_TRUE(reference.has_value()) << reference.error();
        EXPECT_EQ(reference->change, c.change);
        EXPECT_EQ(reference->volume, c.volume);
    }
}

// One answer, two readers: a list of raw elements, each read as a reference on its own and
// dropped when it does not read, and a list that needs every element to read.
struct Answer {
    // Raw values accept any element, repeated keys included, so a broken quote does not fail the
    // whole answer. Each element can then be read as a Reference on its own.
    std::vector<json::Value> quotes;
    std::optional<std::int64_t> note;
    friend bool operator==(const Answer&, const Answer&) = default;
};
constexpr auto json_schema(json::Tag<Answer>) {
    return json::object(json::required("quotes", &Answer::quotes), json::defaulted("note", &Answer::note));
}
struct StrictAnswer {
    std::vector<Reference> quotes;
    friend bool operator==(const StrictAnswer&, const StrictAnswer&) = default;
};
constexpr auto json_schema(json::Tag<StrictAnswer>) {
    return json::object(json::required("quotes", &StrictAnswer::quotes));
}

// Builds an answer whose middle element is the given text, between the good quotes A and D, so
// errors in it are found at quotes[1]. The second argument follows the closed list and must start
// with a comma if it adds members. The doubled braces are literal ones for fmt.
std::string answer(std::string_view second, std::string_view after = "") {
    return fmt::format(R"({{"quotes":[{{"symbol":"A","legs":[]}},{},{{"symbol":"D","legs":[]}}]{}}})", second, after);
}

struct RepeatCase {
    std::string name, json;
    std::optional<std::vector<std::string>> kept; // symbols of the elements that read; none: the answer does not
    std::string_view strict;                      // the strict answer's error, "" when it reads
};

TEST(JsonRecord, ARepeatedKeyCostsOnlyTheRecordItOccursIn) {
    const std::vector<std::string> without_b{"A", "D"};
    // A repeat is reported before other trouble in the same object: with "market" given twice the
    // error names that key and not the forms of the instrument. A repeat inside the value of a
    // skipped key goes unnoticed, so B is kept there. A repeat at the top cannot be pinned to one
    // quote and costs the whole answer in both readers.
    const RepeatCase cases[] = {
        {"own key in one element", answer(R"({"symbol":"B","symbol":"C","legs":[]})"), without_b,
         R"(quotes[1]: duplicate key "symbol")"},
        {"unknown key in one element", answer(R"({"symbol":"B","x":1,"legs":[],"x":1})"), without_b,
         R"(quotes[1]: duplicate key "x")"},
        {"key of a flattened part", answer(R"({"symbol":"B","market":"M","name":"N","market":"M"})"), without_b,
         R"(quotes[1]: duplicate key "market")"},
        {"key and its alias", answer(R"({"symbol":"B","legs":[],"change":"1","change24h":"1"})"), without_b,
         R"(quotes[1]: key "change" is given twice (also as "change24h"))"},
        {"inside a skipped key of an element", answer(R"({"symbol":"B","legs":[],"extra":{"v":1,"v":2}})"),
         std::vector<std::string>{"A", "B", "D"}, ""},
        {"same key in sibling elements", answer(R"({"symbol":"A","legs":[]})"), std::vector<std::string>{"A", "A", "D"},
         ""},
        {"at the top", answer(R"({"symbol":"B","legs":[]})", R"(,"note":1,"note":2)"), std::nullopt,
         R"(duplicate key "note")"},
        {"the list itself twice", R"({"quotes":[],"quotes":[]})", std::nullopt, R"(duplicate key "quotes")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto strict = read_both_ways<StrictAnswer>(c.json);
        EXPECT_EQ(strict ? "" : strict.error(), c.strict);
        auto lenient = read_both_ways<Answer>(c.json);
        // The two ternaries only supply text for a failure message, as error() may be asked only
        // of a result without a value.
        ASSERT_EQ(lenient.has_value(), c.kept.has_value()) << (lenient ? "" : lenient.error());
        if (!lenient) {
            // When the lenient answer is refused as well, the fault lies outside the elements, so
            // both readers must give the same message.
            EXPECT_EQ(lenient.error(), c.strict);
            continue;
        }
        std::vector<std::string> kept;
        // An element that does not read as a Reference is simply left out, and the others keep
        // their order.
        for (const auto& element : lenient->quotes)
            if (auto reference = json::read<Reference>(element)) kept.push_back(reference->symbol);
        EXPECT_EQ(kept, *c.kept);
    }
}

TEST(JsonRecord, ARepeatedKeyInsideAMapOrANestedRecordNamesItsPath) {
    // The second rule of the case "in a rule" also lacks its metric, yet the repeated key is what
    // gets reported. Unknown keys count as well: a name given twice is refused even if no member
    // uses it.
    const RefusedCase cases[] = {
        {"at the top", R"({"usd":true,"usd":true})", R"(duplicate key "usd")"},
        {"far apart", R"({"usd":true,"keys":[],"note":"n","usd":false})", R"(duplicate key "usd")"},
        {"in a rule", R"({"alerts":[{"key":"A","metric":"Price","above":true},{"key":"A","key":"A","above":true}]})",
         R"(alerts[1]: duplicate key "key")"},
        {"in a map", R"({"seen":{"A":1,"B":2,"A":1}})", R"(seen: duplicate key "A")"},
        {"unknown key at the top", R"({"v":1,"v":1})", R"(duplicate key "v")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto book = read_both_ways<Book>(c.json);
        ASSERT_FALSE(book.has_value());
        EXPECT_EQ(book.error(), c.message);
    }
    using Nested = std::map<std::string, std::vector<std::map<std::string, std::map<std::string, int>>>>;
    // The key x occurs in both elements of the list, which is fine because they are separate
    // objects. Only the inner object of the second one repeats k, and the path leads exactly
    // there.
    auto nested = read_both_ways<Nested>(R"({"list":[{"x":{"k":1}},{"x":{"k":1,"k":2}}]})");
    ASSERT_FALSE(nested.has_value());
    EXPECT_EQ(nested.error(), R"(list[1].x: duplicate key "k")");
    auto skipped = read_both_ways<Book>(R"({"keys":[],"extra":{"v":1,"v":2}})");
    EXPECT_TRUE(skipped.has_value()) << skipped.error();
}

TEST(JsonRecord, FlattenedPartsReadTheKeysTheRecordDoesNotClaim) {
    // The keys of the record and of its two flattened parts are mixed on purpose of the check:
    // where a key stands in the object must not decide which part receives it. Without legs the
    // Crypto form fails, so Broker is taken.
    auto reference = read_both_ways<Reference>(
        R"({"changeWeek":"5","symbol":"GGAL","market":"BCBA","name":"Galicia","changeMonth":"7"})");
    ASSERT_TRUE(reference.has_value()) << reference.error();
    EXPECT_EQ(reference->symbol, "GGAL");
    EXPECT_EQ(reference->changes, (Changes{"5", "7"}));
    EXPECT_EQ(reference->instrument.v, (std::variant<Instrument::Crypto, Instrument::Broker>{
                                           Instrument::Broker{"BCBA", "Galicia", std::nullopt}}));
}

// A record whose own alias claims a key that its flattened part would need.
struct Shadowing {
    std::optional<std::string> name;
    Changes changes;
    Instrument::Broker broker;
    friend bool operator==(const Shadowing&, const Shadowing&) = default;
};
constexpr auto json_schema(json::Tag<Shadowing>) {
    // The alias "name" belongs to the record's own first member, which takes that key away from
    // the flattened Broker, although Broker requires it.
    return json::object(json::defaulted("title", &Shadowing::name).alias("name"), json::flatten(&Shadowing::changes),
                        json::flatten(&Shadowing::broker));
}

TEST(JsonRecord, FlattenedPartsCannotSeeClaimedKeysOrAliases) {
    auto shadowed = read_both_ways<Shadowing>(R"({"market":"BCBA","name":"N"})");
    ASSERT_FALSE(shadowed.has_value());
    // The text does contain "name", but the record claims it through its alias, so Broker finds it
    // missing. The message has no path in front, because a flattened part lives in the same
    // object.
    EXPECT_EQ(shadowed.error(), R"(missing required key "name")");
}

struct ChoiceCase {
    std::string_view name, json;
    // For accepted texts this is the index of the alternative in Instrument::v.
    int form; // 0 crypto, 1 broker, -1 refused
    std::string_view message;
};

// A form that fails at any depth gives way to the next: legs holding an object without updatedAt
// fall back to Broker if its keys are there. If no form fits, the message gives one reason for
// each form, in order. A fitting form does not make up for a missing key of the record itself, as
// the last case shows.
constexpr ChoiceCase choice_cases[] = {
    {"crypto", R"({"symbol":"BTC","legs":[{"updatedAt":"t"}]})", 0, ""},
    {"crypto wins over broker keys", R"({"symbol":"BTC","legs":[],"market":"M","name":"N"})", 0, ""},
    {"bad leg falls back to broker", R"({"symbol":"S","legs":[{}],"market":"M","name":"N","updatedAt":null})", 1, ""},
    {"broker", R"({"symbol":"S","market":"M","name":"N","updatedAt":"t"})", 1, ""},
    {"neither", R"({"symbol":"S","market":"M"})", -1,
     R"(fits none of its 2 forms (missing required key "legs"; missing required key "name"))"},
    {"bad leg and no broker keys", R"({"symbol":"S","legs":[{"updatedAt":1}]})", -1,
     R"(fits none of its 2 forms (legs[0].updatedAt: expected a string, got the number 1; missing required key "market"))"},
    {"own key still required", R"({"legs":[]})", -1, R"(missing required key "symbol")"},
};

TEST(JsonRecord, UntaggedChoiceTriesItsFormsInOrder) {
    for (const auto& c : choice_cases) {
        SCOPED_TRACE(c.name);
        auto reference = read_both_ways<Reference>(c.json);
        if (c.form < 0) {
            ASSERT_FALSE(reference.has_value());
            EXPECT_EQ(reference.error(), c.message);
            continue;
        }
        ASSERT_TRUE(reference.has_value()) << reference.error();
        EXPECT_EQ(static_cast<int>(reference->instrument.v.index()), c.form);
    }
}

TEST(JsonRecord, UntaggedChoiceOfPlainValues) {
    using Choice = std::variant<std::int64_t, std::string, std::vector<Item>>;
    // The same rule of first fit for values that are not objects: 12 is taken by the integer
    // alternative, and the list falls through to the third, whose elements use the array form of
    // Item.
    auto number = read_both_ways<Choice>("12");
    ASSERT_TRUE(number.has_value());
    EXPECT_EQ(*number, Choice{std::int64_t{12}});
    auto items = read_both_ways<Choice>(R"([["GGAL","BCBA"]])");
    ASSERT_TRUE(items.has_value());
    EXPECT_EQ(std::get<2>(*items), (std::vector<Item>{{"GGAL", "BCBA"}}));
    auto refused = read_both_ways<Choice>("true");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "fits none of its 3 forms (expected an integer, got true; expected a string, got true; "
                               "expected an array, got true)");
}

TEST(JsonRecord, PerFieldReaderGetsTheRawValue) {
    struct Case {
        std::string_view json;
        std::optional<std::string> last;
    };
    // A number and the string with the same digits give the same text, and 0.1 must come out as
    // "0.1" without further digits. The last three cases all end up absent, but the missing key
    // does so through the default.
    const Case cases[] = {
        {R"({"symbol":"S","legs":[],"last":2.5})", "2.5"},
        {R"({"symbol":"S","legs":[],"last":0.1})", "0.1"},
        {R"({"symbol":"S","legs":[],"last":"2.5"})", "2.5"},
        {R"({"symbol":"S","legs":[],"last":""})", std::nullopt},
        {R"({"symbol":"S","legs":[],"last":null})", std::nullopt},
        {R"({"symbol":"S","legs":[]})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto reference = read_both_ways<Reference>(c.json);
        ASSERT_TRUE(reference.has_value()) << reference.error();
        EXPECT_EQ(reference->last, c.last);
    }
    auto refused = read_both_ways<Reference>(R"({"symbol":"S","legs":[],"last":true})");
    ASSERT_FALSE(refused.has_value());
    // The reader returns only the reason; the key in front of it is added outside the reader.
    EXPECT_EQ(refused.error(), "last: expected a number or a string");
}

struct ArrayFormCase {
    std::string_view name, json;
    std::optional<Item> expected;
    std::string_view message;
};

// The object form may list its keys in any order and carry unknown ones, such as display. The
// array form is strict: too few or too many values are refused by count, since a position has no
// name by which it could be skipped.
const ArrayFormCase array_form_cases[] = {
    {"object", R"({"market":"BCBA","symbol":"GGAL","display":"Galicia"})", Item{"GGAL", "BCBA"}, ""},
    {"array", R"(["GGAL","BCBA"])", Item{"GGAL", "BCBA"}, ""},
    {"short array", R"(["GGAL"])", std::nullopt, "expected an array of 2 values, got 1"},
    {"long array", R"(["GGAL","BCBA","x"])", std::nullopt, "expected an array of 2 values, got 3"},
    {"wrong element", R"(["GGAL",1])", std::nullopt, "[1]: expected a string, got the number 1"},
    {"scalar", R"("GGAL")", std::nullopt, "expected an object or an array, got a string"},
};

TEST(JsonRecord, RecordMayAlsoBeGivenAsAnArrayOfItsValues) {
    for (const auto& c : array_form_cases) {
        SCOPED_TRACE(c.name);
        auto item = read_both_ways<Item>(c.json);
        ASSERT_EQ(item.has_value(), c.expected.has_value()) << (item ? "" : item.error());
        if (item) {
            EXPECT_EQ(*item, *c.expected);
        } else {
            EXPECT_EQ(item.error(), c.message);
        }
    }
}

TEST(JsonRecord, ArrayShapedRecordIsOnlyAnArray) {
    auto samples = read_both_ways<std::map<std::string, std::vector<Sample>>>(R"({"BTC":[[1,"2.5"],[3,"4"]]})");
    ASSERT_TRUE(samples.has_value()) << samples.error();
    EXPECT_EQ(samples->at("BTC"), (std::vector<Sample>{{1, "2.5"}, {3, "4"}}));
    // The paths go through the map key, the position in the list and, for a wrong element, the
    // position within the pair, so BTC[0][0] is the seconds of the first sample.
    const RefusedCase refused[] = {
        {"object", R"({"BTC":[{"seconds":1,"price":"2"}]})", "BTC[0]: expected an array, got an object"},
        {"three values", R"({"BTC":[[1,"2",3]]})", "BTC[0]: expected an array of 2 values, got 3"},
        {"swapped", R"({"BTC":[["2",1]]})", "BTC[0][0]: expected an integer, got a string"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        auto got = read_both_ways<std::map<std::string, std::vector<Sample>>>(c.json);
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error(), c.message);
    }
}

TEST(JsonRecord, CustomTypeUsesItsOwnReaderAndWriter) {
    auto pairs = read_both_ways<std::vector<Pair>>(R"(["a:b","c:"])");
    ASSERT_TRUE(pairs.has_value()) << pairs.error();
    EXPECT_EQ(*pairs, (std::vector<Pair>{{"a", "b"}, {"c", ""}}));
    EXPECT_EQ(json::write(*pairs).value(), R"(["a:b","c:"])");
    auto refused = read_both_ways<std::vector<Pair>>(R"(["a:b","c"])");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "[1]: expected a colon");
}

TEST(JsonWrite, KeysInDeclarationOrderWithoutWhitespace) {
    Book book;
    book.alerts = {Rule{.key = "NYSE:SPY", .metric = Metric::Change, .usd = true, .above = false, .count = 7}};
    // Inserted as b then a but expected as a then b, because std::map orders its keys. The other
    // keys of the text follow the order of the schema.
    book.seen = {{"b", 2}, {"a", -1}};
    EXPECT_EQ(json::write(book).value(),
              R"({"usd":false,"metric":"Change","keys":["BTC","ETH","USDC"],"selected":"BTC",)"
              R"("alerts":[{"key":"NYSE:SPY","metric":"Change","usd":true,"above":false,"count":7}],)"
              R"("seen":{"a":-1,"b":2},"note":null})");
}

TEST(JsonWrite, OmitsEmptyOptionalsOnlyWhereDeclared) {
    // An absent name vanishes from the text, while an absent optional without omit_empty would
    // appear as null. In the second plan the empty add list is still written.
    Plan change{.list_id = "7", .name = std::nullopt, .add = {{"GGAL", "BCBA"}}};
    EXPECT_EQ(json::write(change).value(), R"({"listId":"7","add":[{"symbol":"GGAL","market":"BCBA"}]})");
    Plan creation{.list_id = std::nullopt, .name = "Mis acciones", .add = {}};
    EXPECT_EQ(json::write(creation).value(), R"({"name":"Mis acciones","add":[]})");
}

TEST(JsonWrite, FlattenedPartsAndTheChosenFormStandInTheSameObject) {
    Reference reference{.symbol = "GGAL",
                        .change = "1.5",
                        .volume = std::nullopt,
                        .last = std::nullopt,
                        .instrument = {Instrument::Broker{"BCBA", "Galicia", std::nullopt}},
                        .changes = {std::nullopt, "3"}};
    // Neither "instrument" nor "changes" appears as a key: the members of both parts are written
    // at the place where the schema flattens them, after last. Absent optionals in these parts are
    // written as null like those of the record itself.
    EXPECT_EQ(json::write(reference).value(),
              R"({"symbol":"GGAL","change":"1.5","volume":null,"last":null,"market":"BCBA","name":"Galicia",)"
              R"("updatedAt":null,"changeWeek":null,"changeMonth":"3"})");
}

TEST(JsonWrite, RefusesTextThatIsNotUtf8) {
    Book book;
    // This byte opens a two-byte UTF-8 sequence whose second byte is missing. Writing reports it
    // as an error result, so callers have to check that result before using the text.
    book.selected = "\xc3";
    auto text = json::write(book);
    ASSERT_FALSE(text.has_value());
    EXPECT_THAT(text.error(), HasSubstr("UTF-8"));
}

// The text must already have the exact form that writing produces: every key that is written, in
// schema order, map entries sorted and no whitespace. Otherwise a correct read would still fail
// the comparison. The function returns void because the ASSERT macros need that; a failed one
// leaves only this function, and the calling test goes on.
template <class T> void expect_round_trip(std::string_view text) {
    SCOPED_TRACE(text);
    auto record = read_both_ways<T>(text);
    ASSERT_TRUE(record.has_value()) << record.error();
    auto written = json::write(*record);
    ASSERT_TRUE(written.has_value()) << written.error();
    EXPECT_EQ(*written, text);
}

TEST(JsonWrite, RoundTripsTextByteForByte) {
    // Covers the ends of the integer ranges and the escaping: the ñ stays as plain UTF-8, while
    // quotes, backslashes and the control character come out escaped as they went in.
    expect_round_trip<Book>(
        R"({"usd":true,"metric":"Volume","keys":["NYSE:SPY:USD:ETF","BTC","BCBA:GGAL::"],"selected":"BTC",)"
        R"("alerts":[{"key":"","metric":"Price","usd":false,"above":true,"count":4294967295}],)"
        R"("seen":{"ARS":-9223372036854775808,"USD":9223372036854775807},"note":"ñandú \"quoted\" \\ \u0001"})");
    expect_round_trip<Book>(
        R"({"usd":false,"metric":"Change","keys":[],"selected":"","alerts":[],"seen":{},"note":null})");
    // last has to be a string here. Its reader also takes the number 0.5, but the member holds
    // text and would be written back with quotes.
    expect_round_trip<Reference>(
        R"({"symbol":"BTC","change":null,"volume":"12","last":"0.5",)"
        R"("legs":[{"updatedAt":"2026-01-01T00:00:00Z"}],"changeWeek":"1","changeMonth":null})");
    expect_round_trip<std::map<std::string, std::vector<Sample>>>(R"({"BTC":[[1700000000,"68000.50"]],"ETH":[]})");
    // Raw values keep the order of their members, so "b" stays before "a", unlike the entries of a
    // std::map. The large number is given as 1e+22 because that is the form in which it is
    // written.
    expect_round_trip<std::vector<json::Value>>(R"([1,-2,2.5,1e+22,"x",null,true,{"b":1,"a":[{}]}])");
}

struct DecimalCase {
    std::string_view name, json;
    std::string_view written; // empty: refused
    std::string_view message;
};

// The written form is fixed text without an exponent that keeps the places given: "1500.50" stays,
// "1.5e3" becomes "1500" and the number 1e22 is spelled out in full. Plain members refuse numbers
// even when they are whole, like 700. An empty string is absent for last but an error for week.
constexpr DecimalCase decimal_cases[] = {
    {"scale kept", R"({"target":"1500.50"})", R"({"target":"1500.50","limit":null,"last":null,"week":null})", ""},
    {"negative", R"({"target":"-5","limit":"-0.125"})", R"({"target":"-5","limit":"-0.125","last":null,"week":null})",
     ""},
    {"scientific", R"({"target":"1.5e3"})", R"({"target":"1500","limit":null,"last":null,"week":null})", ""},
    {"number for a decimal", R"({"target":1.5})", "", "target: expected a decimal string, got the number 1.5"},
    {"integer for a decimal", R"({"target":700})", "", "target: expected a decimal string, got the number 700"},
    {"empty text", R"({"target":""})", "", R"(target: expected a decimal string, got "" (not a decimal number))"},
    {"decimal comma", R"({"target":"1,5"})", "",
     R"(target: expected a decimal string, got "1,5" (not a decimal number))"},
    {"null for a plain decimal", R"({"target":null})", "", "target: expected a decimal string, got null"},
    {"number for an optional decimal", R"({"target":"1","limit":2})", "",
     "limit: expected a decimal string, got the number 2"},
    {"decimal text empty or null", R"({"target":"1","last":""})",
     R"({"target":"1","limit":null,"last":null,"week":null})", ""},
    {"decimal text", R"({"target":"1","last":"68000.50"})",
     R"({"target":"1","limit":null,"last":"68000.50","week":null})", ""},
    {"decimal text refuses a number", R"({"target":"1","last":1.5})", "",
     "last: expected a decimal string, got the number 1.5"},
    {"loose decimal number", R"({"target":"1","week":2.5})", R"({"target":"1","limit":null,"last":null,"week":"2.5"})",
     ""},
    {"loose decimal shortest", R"({"target":"1","week":0.1})",
     R"({"target":"1","limit":null,"last":null,"week":"0.1"})", ""},
    {"loose decimal integer", R"({"target":"1","week":-12})", R"({"target":"1","limit":null,"last":null,"week":"-12"})",
     ""},
    {"loose decimal exponent", R"({"target":"1","week":1e22})",
     R"({"target":"1","limit":null,"last":null,"week":"10000000000000000000000"})", ""},
    {"loose decimal string", R"({"target":"1","week":"2.50"})",
     R"({"target":"1","limit":null,"last":null,"week":"2.50"})", ""},
    {"loose decimal null", R"({"target":"1","week":null})", R"({"target":"1","limit":null,"last":null,"week":null})",
     ""},
    {"loose decimal empty text", R"({"target":"1","week":""})", "",
     R"(week: expected a decimal string, got "" (not a decimal number))"},
    {"loose decimal boolean", R"({"target":"1","week":true})", "",
     "week: expected a number or a decimal string, got true"},
    {"too many places", R"({"target":"0.00000000000000000000000000001"})", "",
     R"(target: expected a decimal string, got "0.00000000000000000000000000001" (more than 28 decimal places))"},
};

TEST(JsonDecimal, ReadOnlyFromTextAndWrittenWithItsScale) {
    for (const auto& c : decimal_cases) {
        SCOPED_TRACE(c.name);
        auto amounts = read_both_ways<Amounts>(c.json);
        if (c.written.empty()) {
            ASSERT_FALSE(amounts.has_value());
            EXPECT_EQ(amounts.error(), c.message);
            continue;
        }
        ASSERT_TRUE(amounts.has_value()) << amounts.error();
        EXPECT_EQ(json::write(*amounts).value(), c.written);
    }
}

TEST(JsonDecimal, TextInMessagesStaysOnOneLineAndShort) {
    // The \n is a JSON escape, so the value holds a real line break, which the message must show
    // escaped again. The quoted text is cut after 40 characters, the 1, the line break and 38
    // digits, and the dots after the closing quote mark the cut.
    auto amounts = json::read<Amounts>(R"({"target":"1\n2345678901234567890123456789012345678901234567890"})");
    ASSERT_FALSE(amounts.has_value());
    EXPECT_EQ(
        amounts.error(),
        R"(target: expected a decimal string, got "1\n23456789012345678901234567890123456789"... (not a decimal number))");
}

struct NumberCase {
    std::string_view json;
    std::optional<std::string_view> text;
};

// Integers keep all their digits, up to the largest unsigned 64-bit value, which a double could
// not hold exactly. Other numbers get the shortest text that gives the same double, so 2.0 becomes
// "2", 1E2 becomes "100" and 1e-7 becomes "1e-07". Values that are not numbers give nothing, even
// a string that looks like one.
constexpr NumberCase number_cases[] = {
    {"0", "0"},
    {"-0", "0"},
    {"12", "12"},
    {"-7", "-7"},
    {"18446744073709551615", "18446744073709551615"},
    {"-9223372036854775808", "-9223372036854775808"},
    {"2.5", "2.5"},
    {"0.1", "0.1"},
    {"2.0", "2"},
    {"1E2", "100"},
    {"1e-7", "1e-07"},
    {"0.30000000000000004", "0.30000000000000004"},
    {"0.10000000000000001", "0.1"}, // the same double as 0.1
    {"\"2.5\"", std::nullopt},
    {"null", std::nullopt},
};

TEST(JsonNumber, TextIsExactForIntegersAndShortestForOtherNumbers) {
    for (const auto& c : number_cases) {
        SCOPED_TRACE(c.json);
        auto value = json::parse(c.json);
        ASSERT_TRUE(value.has_value()) << value.error();
        EXPECT_EQ(json::number_text(*value), c.text);
        // A value made in code gives the same text as one parsed from text.
        if (value->is_number_float()) {
            // The text must depend on the double alone and not on how it was spelled:
            // 0.10000000000000001 and 0.1 both have to give "0.1".
            EXPECT_EQ(json::number_text(json::Value(value->get<double>())), c.text);
        }
    }
}

} // namespace
