/*
 * Tests how whole spoken requests in Spanish become intents, and which phrases confirm an open
 * form or ask for a simulation. Hand-written cases compare the intent itself, field by field,
 * while the corpus test compares text: it parses each transcript, turns the result into one line
 * with describe, and matches that against the line stored in the corpus file. The payload
 * overloads therefore define the corpus format, and a change to their wording or field order needs
 * the same change in the corpus.
 */
#include "src/speech.h"

#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "tests/parsed.h"

namespace {

using speech::Intent;

std::string decimal_text(const decimal::Decimal& value) { return value.normalized().text(); }

const char* side(bool buy) { return buy ? "buy" : "sell"; }

// Writes "-" for an empty field, so the fields after it keep their place in the line.
std::string part(std::string_view text) { return text.empty() ? std::string("-") : std::string(text); }

// The payload overloads form one set from which the visit in describe picks by the type the intent
// holds. An alternative that has no overload stops the build, so a new kind of intent cannot slip
// through undescribed.
std::string payload(const Intent::ShowMarket&) { return "ShowMarket"; }
std::string payload(const Intent::ShowAccount&) { return "ShowAccount"; }
std::string payload(const Intent::ShowAlerts&) { return "ShowAlerts"; }
std::string payload(const Intent::EditList&) { return "EditList"; }
std::string payload(const Intent::ShowInstrument& i) { return "ShowInstrument " + i.symbol; }
std::string payload(const Intent::AddToList& i) { return "AddToList " + i.symbol; }
std::string payload(const Intent::RemoveFromList& i) { return "RemoveFromList " + i.symbol; }
std::string payload(const Intent::Refresh&) { return "Refresh"; }
std::string payload(const Intent::Pause& i) { return i.pause ? "Pause true" : "Pause false"; }
std::string payload(const Intent::NewAlert&) { return "NewAlert"; }
std::string payload(const Intent::AlertFor& i) { return "AlertFor " + i.symbol; }
std::string payload(const Intent::Back&) { return "Back"; }
std::string payload(const Intent::ReviewSimulation&) { return "ReviewSimulation"; }
std::string payload(const Intent::Confirm&) { return "Confirm"; }

std::string payload(const Intent::AlertWhen& i) {
    // The order is part of the contract: the intent holds only an index into these names, so 0
    // prints as Price and 4 as Portfolio, and an index past the end prints "?". "Si Apple baja un
    // 5 %, avisame" has metric 1 and no currency, and so becomes "AlertWhen AAPL -5 - below level
    // Change".
    constexpr std::string_view metrics[] = {"Price", "Change", "Volume", "Return", "Portfolio"};
    return fmt::format("AlertWhen {} {} {} {} {} {}", part(i.symbol), i.amount, part(i.currency.value_or("")),
                       i.above ? "above" : "below", i.reach ? "reach" : "level",
                       i.metric < std::size(metrics) ? metrics[i.metric] : "?");
}

std::string payload(const Intent::Trade& i) { return fmt::format("Trade {} {} {}", side(i.buy), i.symbol, i.amount); }

// The price and quantity are decimals here, unlike the amount of a Trade, which is already text.
// Selling 5 GGAL at 1.500 pesos gives "LimitOrder sell GGAL ARS 1500 5"; an order without a
// quantity ends in "-".
std::string payload(const Intent::LimitOrder& i) {
    return fmt::format("LimitOrder {} {} {} {} {}", side(i.buy), i.symbol, i.currency, decimal_text(i.price),
                       i.quantity ? decimal_text(*i.quantity) : "-");
}

// One line per intent, as the corpus writes the expected ones: "-" for no intent, else the
// variant's name and its payload, "-" standing for an empty or missing part.
//   AlertWhen symbol amount currency above|below reach|level metric
//   Trade buy|sell symbol amount
//   LimitOrder buy|sell symbol currency price quantity
std::string describe(const std::optional<Intent>& intent) {
    if (!intent) return "-";
    return std::visit([](const auto& variant) { return payload(variant); }, intent->v);
}

// The near misses matter as much as the matches. "comprá 10 NVDA a 100" names a price but no
// currency, and must give nothing rather than fall back to a plain Trade that drops the price. A
// fall in percent carries its direction twice, as a negative amount and as above = false.
TEST(SpeechParse, ReadsTheRequestsOfTheVoiceCommands) {
    struct Case {
        std::string_view text;
        std::optional<Intent> expected;
    };
    const Case cases[] = {
        {"Confirmá la simulación", Intent{Intent::Confirm{}}},
        {"guardá la alerta", Intent{Intent::Confirm{}}},
        {"Avisame si SPY llega a 700 dólares",
         Intent{Intent::AlertWhen{
             .symbol = "SPY", .amount = "700", .currency = "USD", .above = true, .reach = true, .metric = 0}}},
        {"Si Apple baja un 5 %, avisame",
         Intent{Intent::AlertWhen{
             .symbol = "AAPL", .amount = "-5", .currency = std::nullopt, .above = false, .reach = false, .metric = 1}}},
        {"Avisame si mi cartera cae un 3 %",
         Intent{Intent::AlertWhen{
             .symbol = "", .amount = "-3", .currency = std::nullopt, .above = false, .reach = false, .metric = 4}}},
        {"Avisame si el volumen de NVDA supera 2 %", std::nullopt}, // and no trade or page either
        {"Creá una alerta", Intent{Intent::NewAlert{}}},
        {"creá una alerta para nvda", Intent{Intent::AlertFor{"NVDA"}}},
        {"avisame", std::nullopt},
        {"Comprá 10 NVDA a 100 dólares",
         Intent{Intent::LimitOrder{
             .symbol = "NVDA", .currency = "USD", .price = dec("100"), .quantity = dec("10"), .buy = true}}},
        {"comprá 10 NVDA a 100", std::nullopt},
        {"Armame una orden limitada de venta de 5 GGAL a 1.500 pesos cada una",
         Intent{Intent::LimitOrder{
             .symbol = "GGAL", .currency = "ARS", .price = dec("1500"), .quantity = dec("5"), .buy = false}}},
        {"Comprá 10 NVDA", Intent{Intent::Trade{.symbol = "NVDA", .amount = "10", .buy = true}}},
        {"simulá vender 2 apple", Intent{Intent::Trade{.symbol = "AAPL", .amount = "2", .buy = false}}},
        {"Mostrame mis alertas", Intent{Intent::ShowAlerts{}}},
        {"mostrame el precio de nvda", Intent{Intent::ShowInstrument{"NVDA"}}},
        {"Pausa", Intent{Intent::Pause{true}}},
        {"pausa todo", std::nullopt},
        {"dormí", Intent{Intent::Pause{true}}},
        {"Quiero ver mi cuenta", std::nullopt}, // courtesy words only lead alerts and orders
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto got = speech::parse(c.text);
        // An expected nullopt equals only a parse without an intent. The description is built only
        // when the comparison fails.
        EXPECT_EQ(got, c.expected) << describe(got);
    }
}

// A bare "Confirmá" fits either state, but a phrase that names its object fits only that one:
// "guardá la alerta" needs the alert form, and "Confirmá la simulación" is refused while that form
// is open. The verb must suit the object too, so "guardar simulación" matches neither.
TEST(SpeechParse, ConfirmationsMatchTheFormThatIsOpen) {
    struct Case {
        std::string_view text;
        bool without_form, with_alert_form;
    };
    const Case cases[] = {
        {"Confirmá", true, true},
        {"Lumo, confirmo por favor", true, true},
        {"Confirmá la simulación", true, false},
        {"confirmar simulacion", true, false},
        {"guardá la alerta", false, true},
        {"Guardala", false, true},
        {"confirma alerta", false, true},
        {"guardar simulación", false, false},
        {"confirma la la simulacion", false, false},
        {"sí", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(speech::confirmation_matches(c.text, false), c.without_form);
        EXPECT_EQ(speech::confirmation_matches(c.text, true), c.with_alert_form);
    }
    // The verb has to lead the request once the name Lumo is dropped, which is why "quiero
    // simular" does not count.
    EXPECT_TRUE(speech::requests_simulation("Lumo, simulá comprar 3 NVDA"));
    EXPECT_TRUE(speech::requests_simulation("simular"));
    EXPECT_FALSE(speech::requests_simulation("quiero simular"));
    EXPECT_FALSE(speech::requests_simulation(""));
}

// The corpus: one transcript a line, a tab, and the expected intent as `describe` writes it.
struct CorpusLine {
    // Counts from 1 and includes blank and comment lines, so a failure message points at the line
    // an editor shows.
    int line;
    std::string text, expected;
};

std::vector<CorpusLine> corpus() {
    std::ifstream file(SPEECH_CORPUS);
    std::vector<CorpusLine> lines;
    std::string text;
    for (int number = 1; std::getline(file, text); ++number) {
        if (text.empty() || text.starts_with('#')) continue;
        auto tab = text.find('\t');
        if (tab == std::string::npos) {
            // Records the failure without ending the test, so the remaining lines are still read
            // and checked.
            ADD_FAILURE() << "corpus line " << number << " has no tab";
            continue;
        }
        // Several tabs may stand between the two columns to align them: "pausa", two tabs and
        // "Pause true" still split into those two texts. Something must follow the tabs, "-" when
        // no intent is expected, because substr throws when its start is npos.
        lines.push_back({number, text.substr(0, tab), text.substr(text.find_first_not_of('\t', tab))});
    }
    return lines;
}

TEST(SpeechParse, EveryCorpusTranscriptGivesItsExpectedIntent) {
    auto lines = corpus();
    // A file that cannot be opened yields no lines, and the loop below would then pass without
    // checking anything.
    ASSERT_FALSE(lines.empty()) << SPEECH_CORPUS;
    for (const auto& line : lines) {
        SCOPED_TRACE(fmt::format("line {}: {}", line.line, line.text));
        EXPECT_EQ(describe(speech::parse(line.text)), line.expected);
    }
}

} // namespace
