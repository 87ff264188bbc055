// Reading a broker answer of 200 quotes shaped like the server's (aliases, flattened parts, an
// untagged choice, decimal strings), and writing a book of 30 keys and 20 rules.
#include "platform/json/json.h"

#include <string>
#include <benchmark/benchmark.h>
#include <fmt/format.h>

namespace {

// The JSON key is camel case while the member is not; the schema below joins the two.
struct Leg {
    std::string updated_at;
};
constexpr auto json_schema(json::Tag<Leg>) { return json::object(json::required("updatedAt", &Leg::updated_at)); }

// Nothing in the JSON names the alternative, so the keys have to tell. Crypto requires legs and
// Broker requires market, name and assetType; the quotes built below carry the Broker keys and no
// legs.
struct Instrument {
    struct Crypto {
        std::vector<Leg> legs;
    };
    struct Broker {
        std::string market, name, asset_type;
        std::optional<std::string> updated_at;
    };
    std::variant<Crypto, Broker> v;
};
constexpr auto json_schema(json::Tag<Instrument::Crypto>) {
    return json::object(json::required("legs", &Instrument::Crypto::legs));
}
constexpr auto json_schema(json::Tag<Instrument::Broker>) {
    return json::object(json::required("market", &Instrument::Broker::market),
                        json::required("name", &Instrument::Broker::name),
                        json::required("assetType", &Instrument::Broker::asset_type),
                        json::defaulted("updatedAt", &Instrument::Broker::updated_at));
}
// Flattened, so the keys of the chosen alternative stand beside those of the enclosing object and
// not under a "v" key.
constexpr auto json_schema(json::Tag<Instrument>) { return json::object(json::flatten(&Instrument::v)); }

struct Reference {
    std::string symbol, currency;
    std::optional<decimal::Decimal> last_price, change, volume, buy_price, sell_price;
    Instrument instrument;
};
// Prices arrive as quoted text, so each is read with decimal_text. The 24h names are second
// spellings for the same members; the text built here uses the first ones.
constexpr auto json_schema(json::Tag<Reference>) {
    return json::object(
        json::required("symbol", &Reference::symbol), json::required("currency", &Reference::currency),
        json::defaulted("lastPrice", &Reference::last_price).read_with(json::decimal_text),
        json::defaulted("changePercent", &Reference::change).alias("changePercent24h").read_with(json::decimal_text),
        json::defaulted("volume", &Reference::volume).alias("volume24h").read_with(json::decimal_text),
        json::defaulted("buyPrice", &Reference::buy_price).read_with(json::decimal_text),
        json::defaulted("sellPrice", &Reference::sell_price).read_with(json::decimal_text),
        json::flatten(&Reference::instrument));
}

struct Answer {
    std::vector<Reference> quotes;
};
constexpr auto json_schema(json::Tag<Answer>) { return json::object(json::required("quotes", &Answer::quotes)); }

// Quote 7 has symbol T7, last price 1007.50, buy price 1007.25 and sell price 1007.75, so the
// quotes differ but the text is the same on every run.
std::string broker_answer() {
    std::string text = R"({"quotes":[)";
    for (int i = 0; i < 200; ++i) {
        // The comma goes before each quote but the first, as JSON allows none after the last.
        if (i > 0) text += ',';
        // Doubled braces are how fmt writes a literal brace; the single pairs take the arguments
        // in order.
        text += fmt::format(R"({{"symbol":"T{}","currency":"ARS","lastPrice":"{}.50","changePercent":"-1.25",)"
                            R"("volume":"123456","buyPrice":"{}.25","sellPrice":"{}.75","market":"BCBA",)"
                            R"("name":"Instrument {}","assetType":"STOCK","updatedAt":"2026-12-18T15:00:00-03:00"}})",
                            i, 1000 + i, 1000 + i, 1000 + i, i);
    }
    return text + "]}";
}

void ReadBrokerAnswer(benchmark::State& state) {
    // Built once outside the loop, so making the text is not part of the measured time.
    const std::string text = broker_answer();
    for (auto _ : state) {
        auto answer = json::read<Answer>(text);
        // Keeps the compiler from dropping a result that nothing else uses.
        benchmark::DoNotOptimize(answer);
    }
    // Set after the loop, when the iteration count is final. It turns the time into bytes per
    // second, which can be compared with the other two readers because all use the same text.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ReadBrokerAnswer);

// The strict parser alone, and nlohmann's own lenient one for comparison.
void ParseBrokerAnswer(benchmark::State& state) {
    const std::string text = broker_answer();
    for (auto _ : state) {
        auto value = json::parse(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ParseBrokerAnswer);

void NlohmannParseForComparison(benchmark::State& state) {
    const std::string text = broker_answer();
    for (auto _ : state) {
        auto value = json::Value::parse(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(NlohmannParseForComparison);

struct Rule {
    std::string key;
    decimal::Decimal target;
    bool above = false, reached = false;
};
// The flags are required keys, so their initialisers above serve rules made in code and not
// missing keys in JSON.
constexpr auto json_schema(json::Tag<Rule>) {
    return json::object(json::required("key", &Rule::key), json::required("above", &Rule::above),
                        json::required("target", &Rule::target), json::required("reached", &Rule::reached));
}
struct Book {
    std::vector<std::string> keys;
    std::vector<Rule> alerts;
};
// Either list may be missing from the JSON when a book is read.
constexpr auto json_schema(json::Tag<Book>) {
    return json::object(json::defaulted("keys", &Book::keys), json::defaulted("alerts", &Book::alerts));
}

void WriteBook(benchmark::State& state) {
    Book book;
    for (int i = 0; i < 30; ++i) book.keys.push_back(fmt::format("NYSE:T{}:USD:STOCK", i));
    // The values follow the member order of Rule: key, target, above, reached. Each rule is thus
    // above 1500.50 and not yet reached. The parse result is dereferenced directly because the
    // literal is a valid decimal.
    for (int i = 0; i < 20; ++i)
        book.alerts.push_back({fmt::format("BCBA:T{}:ARS:STOCK", i), *decimal::Decimal::parse("1500.50"), true, false});
    // Only the writing is timed. No byte count is set, so this one reports time per book and no
    // throughput.
    for (auto _ : state) {
        auto text = json::write(book);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(WriteBook);

} // namespace
