/*
 * Reads and writes amounts in Argentine notation, splits instrument keys, and loads, saves and
 * extends the user's watchlist and rules. Keys are split in one place, key_parts, on which the
 * ticker, the broker symbols and the crypto test for the market defaults rely. Loading never
 * reports an error but falls back to a default book; saving therefore first moves aside a file
 * that loading could not have read. The symbols sent to the watcher are derived from the rules and
 * the list at each call.
 */
#include "src/book.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <system_error>

#include "platform/files/files.h"
#include "src/strings.h"
#include "src/watcher.h"

namespace book {
namespace {

constexpr std::size_t max_fraction_digits = 8;

// True for empty text, so number() accepts "1500," with nothing after the comma;
// valid_integer_part checks for emptiness itself.
bool all_digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Digits grouped by thousands dots ("1.500.000") or not grouped at all ("1500000").
bool valid_integer_part(std::string_view integer) {
    std::size_t dot = integer.find('.');
    std::string_view first = integer.substr(0, dot);
    if (first.empty() || !all_digits(first)) return false;
    if (dot == std::string_view::npos) return true;
    // With dots present the first group has one to three digits, so "1500.000" is refused.
    if (first.size() > 3) return false;
    // Each turn takes three digits, then needs the end or a dot, and drops four characters.
    // "1.500.000" passes through "500.000" and "000", while "1.50" fails rather than being read as
    // a decimal point.
    for (std::string_view rest = integer.substr(dot + 1);; rest.remove_prefix(4)) {
        if (rest.size() < 3 || !all_digits(rest.substr(0, 3))) return false;
        if (rest.size() == 3) return true;
        if (rest[3] != '.') return false;
    }
}

} // namespace

// Turns the text into plain form for the decimal parser: "-1.500,50%" becomes "-1500.50". Digits
// are required before the comma, so ",5" gives nothing, and a fraction beyond eight digits is
// refused, not rounded.
std::optional<decimal::Decimal> number(std::string_view text) {
    std::string_view body = strings::trimmed_unicode_space(text);
    while (body.ends_with('%')) body.remove_suffix(1);
    bool negative = false;
    if (body.starts_with('-') || body.starts_with('+')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    } else if (body.starts_with(decimal::minus_sign)) {
        // The minus that local() and watcher::pesos write must read back.
        negative = true;
        body.remove_prefix(decimal::minus_sign.size());
    }
    std::size_t comma = body.find(',');
    std::string_view integer = body.substr(0, comma), fraction;
    if (comma != std::string_view::npos) {
        fraction = body.substr(comma + 1);
        if (fraction.size() > max_fraction_digits || !all_digits(fraction)) return std::nullopt;
    }
    if (!valid_integer_part(integer)) return std::nullopt;

    std::string plain = negative ? "-" : "";
    std::copy_if(integer.begin(), integer.end(), std::back_inserter(plain), [](char c) { return c != '.'; });
    if (!fraction.empty()) plain.append(".").append(fraction);
    auto amount = decimal::Decimal::parse(plain);
    if (!amount) return std::nullopt;
    return *amount;
}

// The scale is judged on the normalized amount. More than two decimals take the other format, so
// that a small crypto price is not written as a peso amount.
std::string local(const decimal::Decimal& amount) {
    decimal::Decimal normal = amount.normalized();
    return normal.scale() <= 2 ? watcher::pesos(normal) : decimal::argentine(normal, decimal::plain);
}

// The parts are views into the key, which must outlive them. Without a colon the whole key is the
// ticker. "BCBA:GGAL::" gives count 4 with an empty currency and type; parts past the fourth are
// counted but not stored.
KeyParts key_parts(std::string_view key) {
    KeyParts parts;
    std::string_view* fields[] = {&parts.market, &parts.ticker, &parts.currency, &parts.type};
    std::size_t colon = key.find(':');
    if (colon == std::string_view::npos) {
        parts.ticker = key;
        return parts;
    }
    parts.count = 0;
    for (std::size_t from = 0;; from = colon + 1, colon = key.find(':', from)) {
        std::string_view part = key.substr(from, colon == std::string_view::npos ? colon : colon - from);
        if (parts.count < std::size(fields)) *fields[parts.count] = part;
        ++parts.count;
        if (colon == std::string_view::npos) return parts;
    }
}

std::string_view ticker(std::string_view key) { return key_parts(key).ticker; }

// A key moved down lands after the target, one moved up lands before it: in A B C D, A moved to C
// gives B C A D, and D moved to B gives A D B C. An unknown key changes nothing.
void reorder(std::vector<std::string>& keys, std::string_view moved, std::string_view target) {
    auto from = std::find(keys.begin(), keys.end(), moved);
    auto to = std::find(keys.begin(), keys.end(), target);
    if (from == keys.end() || to == keys.end() || from == to) return;
    if (from < to) std::rotate(from, from + 1, to + 1);
    else std::rotate(to, from, from + 1);
}

namespace {

namespace fs = std::filesystem;

constexpr std::string_view file_name = "watchlist.json";
constexpr std::string_view aside_suffix = ".unreadable";

// The ticker part of a key when it names an instrument of a broker market the watcher
// can ask for: at least two ':', a known market, and a plain ticker of 1 to 40 bytes.
std::optional<std::string> broker_symbol(std::string_view key) {
    const auto parts = key_parts(key);
    if (parts.count < 3) return std::nullopt;
    auto market = parts.market, symbol = parts.ticker;
    if (market != "BCBA" && market != "NYSE" && market != "NASDAQ") return std::nullopt;
    auto plain = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    if (symbol.empty() || symbol.size() > 40 || !plain(symbol.front())) return std::nullopt;
    if (!std::ranges::all_of(symbol, [&](char c) { return plain(c) || c == '-' || c == '.' || c == '_'; }))
        return std::nullopt;
    // Currency and type are left out, so "NYSE:SPY:USD:ETF" becomes "NYSE:SPY", and keys differing
    // only in those become one symbol.
    return std::string(market) + ":" + std::string(symbol);
}

// A file at the book's path that no load could read would be lost by the next save, the
// user's list and rules with it; it is moved aside once instead, under a name no earlier
// copy has. A folder is moved aside too (it can replace no file). A FIFO, socket or device
// holds no data to lose, so it is left where it is for the save to replace.
std::expected<void, std::string> keep_unreadable_aside(const fs::path& target) {
    std::error_code error;
    auto status = fs::status(target, error);
    if (!fs::exists(status)) return {};
    if (fs::is_regular_file(status)) {
        auto text = files::read(target);
        // The same read and parse as in load, so what counts as unreadable here is what load would
        // have replaced with defaults.
        if (text && json::read<Book>(*text)) return {};
    } else if (!fs::is_directory(status)) {
        return {};
    }
    auto aside = files::rename_aside(target, aside_suffix);
    // The error stops save before it writes, leaving the old file where it was.
    if (!aside) return std::unexpected("Could not keep the unreadable " + target.string() + " aside: " + aside.error());
    std::fprintf(stderr, "Kept the unreadable %s as %s before saving the watchlist\n", target.c_str(), aside->c_str());
    return {};
}

// A quote without a price is passed over, so a default instrument is added only once it has one.
const watcher::Quote* priced(std::span<const watcher::Quote> quotes, std::string_view market, std::string_view ticker) {
    auto found = std::ranges::find_if(quotes, [&](const watcher::Quote& quote) {
        return quote.market == market && quote.symbol == ticker && quote.price;
    });
    return found == quotes.end() ? nullptr : &*found;
}

} // namespace

std::expected<fs::path, std::string> Book::path() {
    auto folder = files::config_folder();
    if (!folder) return std::unexpected(folder.error());
    return *folder / file_name;
}

Book Book::load() {
    auto target = path();
    if (!target) return {};
    auto text = files::read(*target);
    if (!text) return {};
    auto read = json::read<Book>(*text);
    if (!read) return {};
    Book book = std::move(*read);
    // Must come before the selection is repaired: front() needs a list that is not empty.
    if (book.keys.empty()) book.keys = Book{}.keys;
    if (std::ranges::find(book.keys, book.selected) == book.keys.end()) book.selected = book.keys.front();
    return book;
}

std::expected<void, std::string> Book::save() const {
    auto target = path();
    if (!target) return std::unexpected(target.error());
    // The text is made before the old file may be moved aside, so a failure here leaves the folder
    // untouched.
    auto text = json::write(*this);
    if (!text) return std::unexpected(text.error());
    if (auto kept = keep_unreadable_aside(*target); !kept) return kept;
    return files::write(*target, *text, files::private_mode);
}

// The order is the priority when max_symbols cuts the list: the extra key, then the rules'
// instruments, then the watchlist. Crypto keys without a broker market and the empty key of
// portfolio rules drop out in broker_symbol.
std::vector<std::string> Book::symbols(std::optional<std::string_view> extra) const {
    std::vector<std::string> symbols;
    auto take = [&](std::string_view key) {
        if (symbols.size() >= max_symbols) return;
        auto symbol = broker_symbol(key);
        if (symbol && std::ranges::find(symbols, *symbol) == symbols.end()) symbols.push_back(std::move(*symbol));
    };
    if (extra) take(*extra);
    for (const auto& rule : alerts) take(rule.key);
    for (const auto& key : keys) take(key);
    return symbols;
}

// True when the keys changed. Each false return leaves the book as it was, so a later catalog with
// more prices can still add the defaults.
bool Book::add_market_defaults(std::span<const watcher::Quote> catalog) {
    if (market_defaults_added) return false;
    // A list that already holds a broker instrument is the user's own choice and gets no defaults.
    if (std::ranges::any_of(keys, [](const std::string& key) { return !key_parts(key).crypto(); })) return false;

    std::vector<std::string> collected;
    for (auto [market, ticker] : {std::pair{"NYSE", "SPY"}, std::pair{"BCBA", "GGAL"}, std::pair{"NASDAQ", "AAPL"}})
        if (const auto* quote = priced(catalog, market, ticker)) collected.push_back(quote->key());
    // SPY is required: without a priced NYSE one the BCBA one takes first place, and without
    // either nothing is added, even if GGAL and AAPL were found.
    if (!std::ranges::any_of(collected, [](const std::string& key) { return ticker(key) == "SPY"; })) {
        const auto* local_spy = priced(catalog, "BCBA", "SPY");
        if (!local_spy) return false;
        collected.insert(collected.begin(), local_spy->key());
    }

    for (std::size_t n = 0; n < collected.size(); ++n) {
        // Defaults go to positions 0, 2 and 4, alternating with the present keys: S G A into x y z
        // gives S x G y A z. The minimum appends them when the list is too short.
        auto position = std::min(2 * n, keys.size());
        keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(position), std::move(collected[n]));
    }
    // Set only after the insertion; from then on a default the user removes is not put back.
    market_defaults_added = true;
    return true;
}

} // namespace book
