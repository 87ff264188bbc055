// Spanish spoken and typed requests: the words of a transcript, the numbers, amounts,
// currencies and instruments read out of runs of words, and the parser that turns one
// request into at most one Intent. Pure functions of their input; any thread.
//
// Every word compared here is in its normalised form: lower case, accents folded
// ("dolares", never "dólares"). Amounts travel as decimal text in Argentine notation
// without thousands separators ("1500", "2,5", "-3"), read back with book::number.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>
#include "platform/decimal/decimal.h"

namespace speech {

// A run of words: views into one normalised text (or into texts the caller keeps alive).
using Words = std::span<const std::string_view>;

// The word layer. The first three always run in this order on a raw text.
std::string normalize(std::string_view text);
std::vector<std::string_view> tokenize(std::string_view normalized);
Words command(Words words); // without the wake and courtesy words around the request

std::optional<int> small_number(std::string_view word); // 0 to 100
std::optional<std::string> digits(Words words);
std::optional<int> spoken_group(Words words); // 1 to 999
std::optional<std::string> amount(Words words);
std::optional<std::string> dictated_amount(Words words);
std::optional<decimal::Decimal> limit_amount(Words words);
std::optional<std::string_view> currency_code(std::string_view word); // "ARS" or "USD"

struct PriceUnit {
    Words number;                             // the words of the number, a slice of the input
    std::optional<std::string_view> currency; // "ARS" or "USD"
};
PriceUnit price_unit(Words words);

std::optional<std::string> asset(Words words);
std::optional<std::string> single_instrument(Words words);
std::optional<std::string> spelled_ticker(Words words);
std::optional<std::string> dictated_instrument(Words words);

// A parsed request; Pet decides what each one does on the page it is on.
struct Intent {
    // One line an intent that carries nothing: the list reads as the table it is.
    // clang-format off
    struct ShowMarket { friend bool operator==(const ShowMarket&, const ShowMarket&) = default; };
    struct ShowAccount { friend bool operator==(const ShowAccount&, const ShowAccount&) = default; };
    struct ShowAlerts { friend bool operator==(const ShowAlerts&, const ShowAlerts&) = default; };
    struct EditList { friend bool operator==(const EditList&, const EditList&) = default; };
    struct ShowInstrument {
        std::string symbol;
        friend bool operator==(const ShowInstrument&, const ShowInstrument&) = default;
    };
    struct AddToList {
        std::string symbol;
        friend bool operator==(const AddToList&, const AddToList&) = default;
    };
    struct RemoveFromList {
        std::string symbol;
        friend bool operator==(const RemoveFromList&, const RemoveFromList&) = default;
    };
    struct Refresh { friend bool operator==(const Refresh&, const Refresh&) = default; };
    struct Pause {
        bool pause; // false resumes
        friend bool operator==(const Pause&, const Pause&) = default;
    };
    struct NewAlert { friend bool operator==(const NewAlert&, const NewAlert&) = default; };
    struct AlertFor {
        std::string symbol;
        friend bool operator==(const AlertFor&, const AlertFor&) = default;
    };
    struct AlertWhen {
        std::string symbol; // empty for the portfolio
        std::string amount; // decimal text; "-" in front for a spoken fall
        std::optional<std::string> currency;
        bool above = true;  // false when the direction word was a falling one
        bool reach = false; // the direction is left to the caller, who knows the current value
        std::uint8_t metric = 0; // book::Metric order: Price, Change, Volume, Return, Portfolio
        friend bool operator==(const AlertWhen&, const AlertWhen&) = default;
    };
    struct Trade {
        std::string symbol;
        std::string amount; // decimal text above zero
        bool buy = true;
        friend bool operator==(const Trade&, const Trade&) = default;
    };
    struct LimitOrder {
        std::string symbol;
        std::string currency; // "ARS" or "USD"
        decimal::Decimal price; // above zero
        std::optional<decimal::Decimal> quantity; // above zero when present
        bool buy = true;
        friend bool operator==(const LimitOrder&, const LimitOrder&) = default;
    };
    struct Back { friend bool operator==(const Back&, const Back&) = default; };
    struct ReviewSimulation { friend bool operator==(const ReviewSimulation&, const ReviewSimulation&) = default; };
    struct Confirm { friend bool operator==(const Confirm&, const Confirm&) = default; };
    // clang-format on

    std::variant<ShowMarket, ShowAccount, ShowAlerts, EditList, ShowInstrument, AddToList, RemoveFromList, Refresh,
                 Pause, NewAlert, AlertFor, AlertWhen, Trade, LimitOrder, Back, ReviewSimulation, Confirm>
        v;
    friend bool operator==(const Intent&, const Intent&) = default;
};

std::optional<Intent> parse(std::string_view text);

enum class Confirmation : std::uint8_t { Plain = 0, Simulation = 1, Alert = 2 };
std::optional<Confirmation> confirmation(Words words); // on the words left by command
// Whether the text confirms what is open: a plain confirmation always, the simulation's
// only without an alert form, the alert's only with one.
bool confirmation_matches(std::string_view text, bool alert_form_open);
bool requests_simulation(std::string_view text);
std::optional<Intent::Trade> trade(Words words);

} // namespace speech
