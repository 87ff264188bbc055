// Instrument search: the built-in spoken names, the text normalisation every search
// shares, the match test and the ranked candidate list. Pure functions, any thread.
#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace watcher {
struct Quote;
}

namespace catalog {

struct Entry {
    std::string_view ticker;
    std::vector<std::string_view> names; // lower-case, without accents
};

// The catalog's instruments, read once from assets/spoken_names.txt.
std::span<const Entry> entries();

// The text of assets/spoken_names.txt, compiled in.
std::string_view spoken_names_text();

// Trimmed, fully lower-cased, and with á é í ó ú ü reduced to their base letter;
// ñ and every other character stay.
std::string normalized(std::string_view text);

// Whether an instrument matches an already normalised query: by its key, its display
// name, or the spoken names of its ticker.
bool matches_name(std::string_view key, std::string_view query, std::optional<std::string_view> name);

// The ticker whose spoken name is exactly `text`, else `text` upper-cased.
std::string spoken_symbol(std::string_view text);

// What the instrument search draws its keys from; every part may be empty.
struct Sources {
    std::span<const std::string> crypto_symbols = {}; // of the last crypto watchlist
    std::span<const std::string> catalog = {};        // of the last broker watchlist
    std::span<const watcher::Quote> quotes = {};      // held quotes, which also give display names
    std::span<const std::string> market_symbols = {}; // live market quotes
    std::span<const std::string> book_keys = {};      // the watchlist, in book order
    std::span<const std::string> draft = {};          // the list being edited
};

enum class Book { Excluded, Included };

// Instrument keys matching the entry text, best first: exact tickers, then ticker
// prefixes, then by position in the book. With Book::Excluded the book's keys are not
// offered by themselves and keys of the draft list are left out.
std::vector<std::string> candidates(const Sources& sources, std::string_view input, Book book);

} // namespace catalog
