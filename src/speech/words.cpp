// The word layer of spoken requests: words, numbers, amounts, currencies and instruments.
#include "src/speech.h"

#include <array>
#include <charconv>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include "src/book.h"
#include "src/catalog.h"
#include "src/speech/match.h"
#include "src/strings.h"

namespace speech {

using match::at;
using match::ends;
using match::last;
using match::one_of;
using match::starts;

namespace {

using namespace std::string_view_literals;

// Position is value: 0 to 29.
constexpr std::array<std::string_view, 30> number_words = {
    "cero"sv,         "uno"sv,         "dos"sv,        "tres"sv,        "cuatro"sv,     "cinco"sv,
    "seis"sv,         "siete"sv,       "ocho"sv,       "nueve"sv,       "diez"sv,       "once"sv,
    "doce"sv,         "trece"sv,       "catorce"sv,    "quince"sv,      "dieciseis"sv,  "diecisiete"sv,
    "dieciocho"sv,    "diecinueve"sv,  "veinte"sv,     "veintiuno"sv,   "veintidos"sv,  "veintitres"sv,
    "veinticuatro"sv, "veinticinco"sv, "veintiseis"sv, "veintisiete"sv, "veintiocho"sv, "veintinueve"sv,
};

// One row of the word tables; value_of returns the value when a spoken word equals the row's word
// exactly.
struct Valued {
    std::string_view word;
    int value;
};

// The twenties are single words in number_words. From thirty on, the units are spoken apart, as in
// "treinta y cinco", so only the tens are listed here and digits() adds the rest.
constexpr Valued tens_words[] = {
    {"treinta", 30}, {"cuarenta", 40}, {"cincuenta", 50}, {"sesenta", 60},
    {"setenta", 70}, {"ochenta", 80},  {"noventa", 90},
};

// Neither "cien" nor "ciento" is here: small_number reads the first as a complete 100, and
// spoken_group accepts the second only with something after it.
constexpr Valued hundreds_words[] = {
    {"doscientos", 200},  {"trescientos", 300}, {"cuatrocientos", 400}, {"quinientos", 500},
    {"seiscientos", 600}, {"setecientos", 700}, {"ochocientos", 800},   {"novecientos", 900},
};

std::optional<int> value_of(std::string_view word, std::span<const Valued> table) {
    for (const auto& entry : table)
        if (entry.word == word) return entry.value;
    return std::nullopt;
}

// The characters stripped from the end of a text and from both ends of a word without digits.
constexpr std::string_view punctuation[] = {
    "\u00bf"sv, "?"sv,      "\u00a1"sv, "!"sv,      "."sv,  ","sv,      ":"sv,
    ";"sv,      "\u2026"sv, "\u00ab"sv, "\u00bb"sv, "\""sv, "\u201c"sv, "\u201d"sv,
};

// Gives the length in bytes of the mark found, since several marks take more than one byte in
// UTF-8. Zero means no mark and is what ends the trimming loops.
std::size_t punctuation_prefix(std::string_view text) {
    for (auto mark : punctuation)
        if (text.starts_with(mark)) return mark.size();
    return 0;
}

std::size_t punctuation_suffix(std::string_view text) {
    for (auto mark : punctuation)
        if (text.ends_with(mark)) return mark.size();
    return 0;
}

std::string_view trim_punctuation_end(std::string_view text) {
    while (auto size = punctuation_suffix(text)) text.remove_suffix(size);
    return text;
}

std::string_view trim_punctuation(std::string_view text) {
    while (auto size = punctuation_prefix(text)) text.remove_prefix(size);
    return trim_punctuation_end(text);
}

// The search resumes after the inserted text, so a replacement that contains the pattern, such as
// "$" becoming " $ ", is not matched again.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// An optional "+" then ASCII digits only; nothing past 18 digits, which no caller accepts.
std::optional<long long> plain_integer(std::string_view text) {
    // from_chars does not accept a leading plus, so it is removed first.
    if (text.starts_with('+')) text.remove_prefix(1);
    // Eighteen digits always fit in a long long, so the conversion below cannot overflow.
    if (text.empty() || text.size() > 18) return std::nullopt;
    long long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops quietly at the first character it can't use and does accept a minus.
    // Checking the end refuses "12a" and "1.500", and checking the front refuses "-5" and "+-5".
    if (error != std::errc() || end != text.data() + text.size() || text.front() == '-') return std::nullopt;
    return value;
}

bool all_ascii_digits(std::string_view word) {
    return !word.empty() && std::ranges::all_of(word, [](char c) { return c >= '0' && c <= '9'; });
}

bool has_alphabetic(std::string_view word) {
    auto size = static_cast<std::int32_t>(word.size());
    for (std::int32_t i = 0; i < size;) {
        UChar32 c = 0;
        U8_NEXT(word.data(), i, size, c);
        // U8_NEXT sets c to a negative value for malformed UTF-8; such bytes are passed over
        // instead of being taken for letters.
        if (c >= 0 && u_isUAlphabetic(c)) return true;
    }
    return false;
}

bool is_ascii_letter(std::string_view word) { return word.size() == 1 && word[0] >= 'a' && word[0] <= 'z'; }

std::string join(Words words, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out += separator;
        out += words[i];
    }
    return out;
}

bool is_millions(std::string_view word) { return word == "millones" || word == "millon"; }

// The one spoken letter a name stands for.
std::optional<char> letter_name(std::string_view piece) {
    static constexpr std::pair<std::string_view, char> names[] = {
        {"be", 'B'},   {"ce", 'C'},    {"de", 'D'},    {"ge", 'G'},      {"ka", 'K'},   {"pe", 'P'},
        {"cu", 'Q'},   {"te", 'T'},    {"ve", 'V'},    {"ye", 'Y'},      {"efe", 'F'},  {"ele", 'L'},
        {"eme", 'M'},  {"ene", 'N'},   {"ese", 'S'},   {"uve", 'V'},     {"jota", 'J'}, {"erre", 'R'},
        {"zeta", 'Z'}, {"hache", 'H'}, {"equis", 'X'}, {"igriega", 'Y'},
    };
    if (is_ascii_letter(piece)) return static_cast<char>(piece[0] - 'a' + 'A');
    for (auto [name, letter] : names)
        if (name == piece) return letter;
    return std::nullopt;
}

// What currency_ending recognised at the end of a phrase: how many words the caller must cut off,
// and the currency they name.
struct CurrencyEnding {
    std::size_t size; // words
    std::string_view code;
};

// Currencies of several words are matched here, including spelled ones such as "u s d", which
// takes three words. A one-word currency is left to currency_code.
std::optional<CurrencyEnding> currency_ending(Words words) {
    if (ends(words, {{"pesos"}, {"argentinos"}})) return CurrencyEnding{2, "ARS"};
    if (ends(words, {{"a"}, {"r"}, {"s"}})) return CurrencyEnding{3, "ARS"};
    if (ends(words, {{"dolares"}, {"americanos", "estadounidenses"}})) return CurrencyEnding{2, "USD"};
    if (ends(words, {{"u"}, {"s"}, {"d"}})) return CurrencyEnding{3, "USD"};
    if (auto code = currency_code(last(words))) return CurrencyEnding{1, *code};
    return std::nullopt;
}

} // namespace

// The compound dollar signs must be replaced before the bare "$", which would otherwise split
// "us$" into "us" and "$". The added spaces make each sign a word of its own in tokenize, so "20%"
// gives "20" and "%".
std::string normalize(std::string_view text) {
    std::string out = catalog::normalized(text);
    replace_all(out, "\u2212", "-");
    replace_all(out, "u$s", " usd ");
    replace_all(out, "us$", " usd ");
    replace_all(out, "$", " $ ");
    replace_all(out, "%", " % ");
    return out;
}

// The words are views into the text and not copies, so the normalized string must outlive them.
std::vector<std::string_view> tokenize(std::string_view normalized) {
    std::string_view text = trim_punctuation_end(strings::trimmed_unicode_space(normalized));
    std::vector<std::string_view> words;
    std::size_t start = 0;
    auto take = [&](std::size_t end) {
        std::string_view word = text.substr(start, end - start);
        // A word with digits keeps its marks, because a point, comma or sign can be part of the
        // number. In the middle of a text "1500," therefore keeps its comma, which dictated_amount
        // drops later.
        if (!match::has_digit(word)) word = trim_punctuation(word);
        // Neighbouring spaces, which normalize can add, and words made only of punctuation leave
        // nothing to keep.
        if (!word.empty()) words.push_back(word);
    };
    for (std::size_t i = 0; i < text.size();) {
        if (auto size = strings::unicode_space_at(text, i)) {
            take(i);
            i += size;
            start = i;
        } else {
            ++i;
        }
    }
    // The last word has no space after it to trigger the loop.
    take(text.size());
    return words;
}

// Peels the assistant's name, greetings and "por favor" from both ends, one at a time, until
// nothing matches, since removing one can expose another: "hola lumo por favor ..." takes two
// rounds. A greeting goes only when the name follows it. Each round shortens the span, so the loop
// ends.
Words command(Words words) {
    auto is_name = [](std::string_view word) { return word == "lumo" || word == "lumy"; };
    while (true) {
        if (words.size() >= 2 && one_of(words[0], {"ok", "che", "hey", "hola"}) && is_name(words[1]))
            words = words.subspan(2);
        else if (!words.empty() && is_name(words[0])) words = words.subspan(1);
        else if (starts(words, {{"por"}, {"favor"}})) words = words.subspan(2);
        else if (ends(words, {{"por"}, {"favor"}})) words = words.first(words.size() - 2);
        else if (!words.empty() && is_name(words.back())) words = words.first(words.size() - 1);
        else return words;
    }
}

// Covers 0 to 29, the round tens and 100. Larger hundreds are left out and need spoken_group.
std::optional<int> small_number(std::string_view word) {
    if (word == "un" || word == "una") return 1;
    if (word == "cien") return 100;
    if (auto tens = value_of(word, tens_words)) return tens;
    auto it = std::ranges::find(number_words, word);
    if (it == number_words.end()) return std::nullopt;
    return static_cast<int>(it - number_words.begin());
}

// Returns text, not a number, so that a word with digits passes through exactly as written,
// separators and leading zeros included. It is not validated here; callers parse the result.
std::optional<std::string> digits(Words words) {
    if (words.size() == 1) {
        if (match::has_digit(words[0])) return std::string(words[0]);
        if (auto value = small_number(words[0])) return std::to_string(*value);
        return std::nullopt;
    }
    if (words.size() == 3 && words[1] == "y") {
        auto tens = value_of(words[0], tens_words);
        auto units = small_number(words[2]);
        // Only a unit from 1 to 9 may follow "y": "treinta y cinco" gives 35, while "treinta y
        // diez" is refused and not summed to 40.
        if (tens && units && *units >= 1 && *units <= 9) return std::to_string(*tens + *units);
    }
    return std::nullopt;
}

// Reads one group of three digits, 1 to 999, the piece from which dictated_amount builds thousands
// and millions. Zero is refused, as is a written number with separators, because plain_integer
// takes digits only.
std::optional<int> spoken_group(Words words) {
    if (words.empty()) return std::nullopt;
    // What follows a hundred must be 1 to 99, so "doscientos treinta y cinco" gives 235 but
    // "doscientos cien" gives nothing.
    auto rest = [](Words tail) -> std::optional<int> {
        auto text = digits(tail);
        auto value = text ? plain_integer(*text) : std::nullopt;
        if (!value || *value < 1 || *value > 99) return std::nullopt;
        return static_cast<int>(*value);
    };
    if (words[0] == "ciento" && words.size() >= 2) {
        auto tail = rest(words.subspan(1));
        if (!tail) return std::nullopt;
        return 100 + *tail;
    }
    if (auto hundreds = value_of(words[0], hundreds_words)) {
        if (words.size() == 1) return hundreds;
        auto tail = rest(words.subspan(1));
        if (!tail) return std::nullopt;
        return *hundreds + *tail;
    }
    auto text = digits(words);
    auto value = text ? plain_integer(*text) : std::nullopt;
    if (!value || *value < 1 || *value > 999) return std::nullopt;
    return static_cast<int>(*value);
}

// Reads a sign, a number and an optional closing "mil" or "millones", and writes the result in
// Argentine format. "dos coma cinco millones" becomes the text "2,5", then 2.5 × 1,000,000 =
// 2,500,000. Hundreds in words are not understood here; dictated_amount turns them into digits
// first.
std::optional<std::string> amount(Words words) {
    bool negative = false;
    if (at(words, 0) == "menos") {
        negative = true;
        words = words.subspan(1);
    }
    // "mil" on its own means one thousand. It is settled before the multiplier is cut off, which
    // would leave no number to multiply.
    if (words.size() == 1 && words[0] == "mil") return negative ? "-1000" : "1000";

    decimal::Decimal multiplier(1);
    if (is_millions(last(words))) {
        multiplier = decimal::Decimal(1'000'000);
        words = words.first(words.size() - 1);
    } else if (last(words) == "mil") {
        multiplier = decimal::Decimal(1'000);
        words = words.first(words.size() - 1);
    }
    if (words.empty()) return std::nullopt;

    std::string text;
    if (auto comma = match::find(words, "coma")) {
        auto integer = digits(words.first(*comma));
        if (!integer) return std::nullopt;
        std::string fraction;
        // Each word after "coma" is read alone and appended as text, so zeros survive: "tres coma
        // cero cinco" gives "3,05".
        for (auto word : words.subspan(*comma + 1)) {
            auto digit = digits(Words(&word, 1));
            if (!digit) return std::nullopt;
            fraction += *digit;
        }
        if (fraction.empty()) return std::nullopt;
        text = *integer + "," + fraction;
    } else {
        auto whole = digits(words);
        if (!whole) return std::nullopt;
        text = std::move(*whole);
    }
    if (text.ends_with(',')) return std::nullopt;
    // The sign may be given once: "menos" before a number that already carries a sign is refused.
    if (negative && (text.starts_with('+') || text.starts_with('-'))) return std::nullopt;

    auto value = book::number(text);
    if (!value) return std::nullopt;
    auto scaled = value->multiply(multiplier);
    if (!scaled) return std::nullopt;
    return decimal::argentine((negative ? scaled->negated() : *scaled).normalized(), decimal::plain);
}

// Tries the ways a dictated amount can be phrased, from the most specific to the plainest. Most
// paths rebuild the words into a form that amount can read and hand it over. The thousands path
// and the final group return bare digits instead.
std::optional<std::string> dictated_amount(Words words) {
    if (is_millions(last(words))) {
        // "doscientos millones" becomes "200 millones". When the part before is not a plain group,
        // as in "dos coma cinco millones", the "coma" branch below takes it.
        if (auto value = spoken_group(words.first(words.size() - 1))) {
            std::string number = std::to_string(*value);
            // These are views of local strings, which must stay alive until amount returns its own
            // string.
            const std::string_view reading[] = {number, words.back()};
            return amount(reading);
        }
    }
    if (auto comma = match::find(words, "coma")) {
        Words before = words.first(*comma), after = words.subspan(*comma + 1);
        std::optional<std::string> integer;
        // spoken_group adds the hundreds that digits can't read, while digits adds what
        // spoken_group refuses, such as "cero" or a written number over 999.
        if (auto group = spoken_group(before)) integer = std::to_string(*group);
        else integer = digits(before);
        // A sign is one reason to get here: "menos dos" is no group, but amount handles "menos dos
        // coma cinco" whole.
        if (!integer) return amount(words);
        // A fraction that reads as one number is kept together: "diez coma treinta y cinco" gives
        // "10,35". Otherwise the words go on one by one, which also lets a closing "millones"
        // reach amount.
        if (auto fraction = digits(after)) {
            const std::string_view reading[] = {*integer, "coma", *fraction};
            return amount(reading);
        }
        std::vector<std::string_view> reading = {*integer, "coma"};
        reading.insert(reading.end(), after.begin(), after.end());
        return amount(reading);
    }
    if (auto thousand = match::find(words, "mil")) {
        // A leading "mil" counts as one thousand and nothing after it as zero units: "mil
        // doscientos" is 1 × 1000 + 200 = 1200, and "dos mil" is 2000. If the words before are not
        // a group, as in "1,5 mil" or "menos mil", later steps try the phrase.
        std::optional<int> thousands = *thousand == 0 ? 1 : spoken_group(words.first(*thousand));
        if (thousands) {
            std::optional<int> units = *thousand + 1 == words.size() ? 0 : spoken_group(words.subspan(*thousand + 1));
            // Once the thousands are understood, an unreadable remainder refuses the whole amount,
            // so the thousands are never returned without it.
            if (!units) return std::nullopt;
            return std::to_string(*thousands * 1000 + *units);
        }
    }
    if (words.size() == 1 && words[0].contains(',')) {
        std::string word(words[0]);
        if (word.ends_with(',')) word.pop_back();
        // One comma is a decimal comma, and a point beside commas leaves the text as it is. Two or
        // more commas without a point are taken as thousands separators, so "1,500,000" becomes
        // "1.500.000".
        if (std::ranges::count(word, ',') < 2 || word.contains('.')) {
            const std::string_view reading[] = {word};
            return amount(reading);
        }
        std::ranges::replace(word, ',', '.');
        const std::string_view reading[] = {word};
        return amount(reading);
    }
    // Digits split by spaces are joined when every word after the first has exactly three: "1 500
    // 000" becomes "1.500.000".
    if (words.size() >= 2 && all_ascii_digits(words[0]) &&
        std::ranges::all_of(words.subspan(1),
                            [](std::string_view w) { return w.size() == 3 && all_ascii_digits(w); })) {
        std::string joined = join(words, ".");
        const std::string_view reading[] = {joined};
        return amount(reading);
    }
    if (auto whole = amount(words)) return whole;
    // Reached by hundreds in words, such as "doscientos treinta", which amount can't read.
    if (auto group = spoken_group(words)) return std::to_string(*group);
    return std::nullopt;
}

std::optional<decimal::Decimal> limit_amount(Words words) {
    std::optional<std::string> text;
    auto comma = match::find(words, "coma");
    // dictated_amount looks for "coma" before "mil" and could not read "mil doscientos" as an
    // integer part. That part is resolved first, so "mil doscientos coma cinco" becomes "1200 coma
    // cinco" and then 1200,5. A "mil" after the comma is a multiplier and needs no such step.
    if (comma && match::find(words.first(*comma), "mil")) {
        auto integer = dictated_amount(words.first(*comma));
        if (!integer) return std::nullopt;
        std::vector<std::string_view> reading = {*integer};
        reading.insert(reading.end(), words.begin() + static_cast<std::ptrdiff_t>(*comma), words.end());
        text = dictated_amount(reading);
    } else {
        text = dictated_amount(words);
    }
    if (!text) return std::nullopt;
    return book::number(*text);
}

std::optional<std::string_view> currency_code(std::string_view word) {
    if (one_of(word, {"ars", "peso", "pesos"})) return "ARS";
    if (one_of(word, {"usd", "dolar", "dolares", "verdes", "u.s.d"})) return "USD";
    return std::nullopt;
}

// Separates a price from its currency, which may come before or after the number. The words left
// over are not checked to be a number.
PriceUnit price_unit(Words words) {
    // A bare "$" is dropped without choosing a currency, so "$ 100" yields the number and no code.
    if (at(words, 0) == "$") words = words.subspan(1);
    if (auto code = currency_code(at(words, 0))) return {words.subspan(1), code};

    auto ending = currency_ending(words);
    if (!ending) return {words, std::nullopt};
    Words number = words.first(words.size() - ending->size);
    // Drops the link word left behind, so "100 en dolares" leaves just "100".
    if (one_of(last(number), {"de", "en"})) number = number.first(number.size() - 1);
    return {number, ending->code};
}

// Strips the phrasing around a name, then either joins spelled letters or asks the catalog. An
// empty result means the words can't be one asset.
std::optional<std::string> asset(Words words) {
    if (words.size() > 2 && ends(words, {{"a", "de"}, {"la", "mi"}, {"lista"}})) {
        words = words.first(words.size() - 3);
        if (words.empty()) return std::nullopt;
    }
    if (words.size() >= 2 && starts(words, {{"acciones", "accion", "unidades"}, {"de"}})) words = words.subspan(2);
    else if (at(words, 0) == "de") words = words.subspan(1);

    // Two or more single letters are a spelled symbol: "y p f" gives "YPF" without consulting the
    // catalog. This must come before the word check below, which would refuse the "y".
    if (words.size() >= 2 && std::ranges::all_of(words, is_ascii_letter))
        return strings::ascii_uppercase(join(words, ""));
    if (words.empty()) return std::nullopt;
    // One connective, number word or word without letters disqualifies the whole phrase, so
    // amounts and lists of assets are not looked up as names.
    for (auto word : words) {
        if (word.empty() || one_of(word, {"o", "y", "no", "ni", "mas", "mil", "coma", "menos", "millon", "millones"}) ||
            !has_alphabetic(word) || small_number(word))
            return std::nullopt;
    }
    return catalog::spoken_symbol(join(words, " "));
}

std::optional<std::string> single_instrument(Words words) {
    auto ticker = asset(words);
    if (!ticker) return std::nullopt;
    // Keeps only a result that can stand as one ticker, and refuses four common Spanish words that
    // would otherwise pass for one.
    if (ticker->find_first_of(" ,/") != std::string::npos || one_of(*ticker, {"SI", "DE", "PARA", "CUANDO"}))
        return std::nullopt;
    return ticker;
}

// Builds a ticker from letters or their spoken names, all or nothing: "ye pe efe" gives "YPF", and
// one piece that is no letter refuses the whole.
std::optional<std::string> spelled_ticker(Words words) {
    std::vector<std::string_view> pieces;
    for (auto word : words) {
        std::size_t start = 0;
        // The index runs one past the end so that the last piece is stored too. "y.p.f" gives
        // three pieces; two separators in a row give an empty piece, which is later refused.
        for (std::size_t i = 0; i <= word.size(); ++i) {
            if (i < word.size() && word[i] != '.' && word[i] != '-') continue;
            pieces.push_back(word.substr(start, i - start));
            start = i + 1;
        }
    }
    std::string ticker;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // Names of two pieces are tested before letter_name, which would read the "i" of "i
        // griega" as the letter I.
        if (pieces[i] == "i" && at(pieces, i + 1) == "griega") {
            ticker += 'Y';
            ++i;
        } else if (pieces[i] == "doble") {
            if (at(pieces, i + 1) != "ve") return std::nullopt;
            ticker += 'W';
            ++i;
        } else if (auto letter = letter_name(pieces[i])) {
            ticker += *letter;
        } else {
            return std::nullopt;
        }
    }
    // A single letter is not accepted as a spelled ticker.
    if (ticker.size() < 2) return std::nullopt;
    return ticker;
}

// Removes leading articles and the kind of asset, then tries known hearings of SPY, spelling and
// finally the catalog.
std::optional<std::string> dictated_instrument(Words words) {
    // The two-word opening is tested first; otherwise "en la" would lose only "en".
    if (starts(words, {{"de", "en", "para"}, {"el", "la", "las"}})) words = words.subspan(2);
    else if (one_of(at(words, 0), {"de", "en", "el", "la", "del", "las", "para"})) words = words.subspan(1);

    if (!words.empty()) {
        // How many words name the kind of asset: one for "cedear", three for a spelled "e t f",
        // zero for none.
        std::size_t kind = 0;
        if (one_of(words[0], {"etf", "e.t.f", "accion", "acciones", "cedear", "cripto", "criptomoneda"})) kind = 1;
        else if (words.size() >= 3 && starts(words, {{"e"}, {"t", "te"}, {"f", "efe"}})) kind = 3;
        if (kind > 0) {
            words = words.subspan(kind);
            if (at(words, 0) == "de") words = words.subspan(1);
        }
    }

    // In more than five words, an "o" or "y" with at least two words on each side is taken as
    // joining two instruments. Shorter phrases skip this test, since "y" may be a letter being
    // spelled.
    if (words.size() > 5)
        for (std::size_t i = 2; i + 2 < words.size(); ++i)
            if (words[i] == "o" || words[i] == "y") return std::nullopt;

    if (words.size() == 1) {
        if (one_of(words[0], {"en", "el", "la", "del", "las", "cotizacion", "precio", "sobre"})) return std::nullopt;
        // Speech that sounds like SPY is matched by hand here and below, because pieces such as
        // "spai", "sp" or "pai" are not letter names that spelled_ticker could read.
        if (one_of(words[0], {"spai", "espai"})) return "SPY";
    }
    if (words.size() == 2 && (starts(words, {{"s.p", "sp"}, {"y", "ye"}}) || starts(words, {{"es"}, {"pai"}})))
        return "SPY";
    if (words.size() == 3 && starts(words, {{"es"}, {"pi"}, {"uai", "why"}})) return "SPY";

    // Spelling goes before the catalog, so "ge ge a ele" becomes "GGAL" without being looked up as
    // a name.
    if (auto spelled = spelled_ticker(words)) return spelled;
    return single_instrument(words);
}

} // namespace speech
