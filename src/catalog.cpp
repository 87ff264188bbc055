/*
 * Finds instruments for a typed or spoken text by gathering keys from several sources, filtering
 * them by name and ranking what is left. The text goes through normalized once, and matches_name
 * then tests each key, its quote's name and the built-in spoken names against that form. The
 * spoken names are loaded at first use and shared by matching and by spoken_symbol. candidates
 * works on views of the caller's lists and copies only the result, and Pet::instrument_candidates
 * supplies it with the application's current state.
 */
#include "src/catalog.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include "src/book.h"
#include "src/main.h"
#include "src/strings.h"
#include "src/watcher.h"
#include "src/word_lists.h"

namespace catalog {
namespace {

// Lower-casing comes first, so only the small accented letters need a case. Each replacement swaps
// one UTF-16 unit for another, which keeps the length and the index valid during the loop.
std::string normalized_unicode(std::string_view text) {
    auto trimmed = strings::unicode(strings::lower(strings::trimmed_unicode_space(text)));
    for (std::int32_t i = 0; i < trimmed.length(); ++i) {
        switch (trimmed.charAt(i)) {
        case u'á': trimmed.setCharAt(i, u'a'); break;
        case u'é': trimmed.setCharAt(i, u'e'); break;
        case u'í': trimmed.setCharAt(i, u'i'); break;
        case u'ó': trimmed.setCharAt(i, u'o'); break;
        case u'ú':
        case u'ü': trimmed.setCharAt(i, u'u'); break;
        default: break;
        }
    }
    return strings::utf8(trimmed);
}

// Whether the ASCII text, lower-cased, contains the query; without building the copy.
bool contains_ascii_lower(std::string_view text, std::string_view query) {
    // Only the text is lower-cased during the search; the query must already be lower-case.
    auto found = std::ranges::search(text, query, {}, strings::ascii_lower);
    // A search for an empty query also returns an empty range, which would look like a miss, so
    // that case is answered separately.
    return !query.empty() ? !found.empty() : true;
}

// The map points into the vector that entries() holds for the life of the program. When a ticker
// is listed twice, emplace keeps the first entry; an unknown ticker gives null.
const Entry* entry_for(std::string_view ticker) {
    static const auto by_ticker = [] {
        std::unordered_map<std::string_view, const Entry*> map;
        for (const auto& entry : entries()) map.emplace(entry.ticker, &entry);
        return map;
    }();
    auto found = by_ticker.find(ticker);
    return found == by_ticker.end() ? nullptr : found->second;
}

} // namespace

std::span<const Entry> entries() {
    // A function-local static is initialised once even when several threads arrive together, so
    // the first call may come from any thread.
    static const auto loaded = [] {
        std::vector<Entry> found;
        for (auto& list : word_lists(spoken_names_text())) found.push_back({list.name, std::move(list.words)});
        return found;
    }();
    return loaded;
}

std::string normalized(std::string_view text) {
    // ASCII text has no accents to reduce, so it skips the conversion to UTF-16 and back.
    if (!strings::is_ascii(text)) return normalized_unicode(text);
    return strings::lower(strings::trimmed_ascii_space(text));
}

bool matches_name(std::string_view key, std::string_view query, std::optional<std::string_view> name) {
    if (query.empty()) return true;
    if (strings::is_ascii(key) ? contains_ascii_lower(key, query) : strings::lower(key).contains(query)) return true;
    // The display name is normalised here because it arrives as written: "Energía" has to match
    // the query "energia". The spoken names below are stored in that form and are compared
    // directly.
    if (name && normalized(*name).contains(query)) return true;
    const Entry* entry = entry_for(book::ticker(key));
    return entry && std::ranges::any_of(entry->names, [&](std::string_view spoken) { return spoken.contains(query); });
}

std::string spoken_symbol(std::string_view text) {
    // The names are compared as they stand, so the text has to be normalised already; the first
    // entry with the name wins.
    for (const auto& entry : entries())
        if (std::ranges::find(entry.names, text) != entry.names.end()) return std::string(entry.ticker);
    return strings::upper(text);
}

std::vector<std::string> candidates(const Sources& sources, std::string_view input, Book book) {
    const std::string query = normalized(input);

    // Views into the sources (and the quotes' keys built here) until the survivors are
    // copied out at the end.
    std::vector<std::string> quote_keys;
    // The reserve is needed for correctness: names and keys hold views into these strings, and a
    // reallocation would move short strings and leave the views dangling.
    quote_keys.reserve(sources.quotes.size());
    std::unordered_map<std::string_view, std::string_view> names;
    for (const auto& quote : sources.quotes) {
        quote_keys.push_back(quote.key());
        // When two quotes share a key, the later one gives the display name.
        names.insert_or_assign(quote_keys.back(), quote.name);
    }
    std::vector<std::string_view> keys;
    keys.reserve(sources.crypto_symbols.size() + sources.catalog.size() + quote_keys.size() +
                 sources.market_symbols.size() + sources.book_keys.size());
    keys.insert(keys.end(), sources.crypto_symbols.begin(), sources.crypto_symbols.end());
    keys.insert(keys.end(), sources.catalog.begin(), sources.catalog.end());
    keys.insert(keys.end(), quote_keys.begin(), quote_keys.end());
    keys.insert(keys.end(), sources.market_symbols.begin(), sources.market_symbols.end());
    if (book == Book::Included) keys.insert(keys.end(), sources.book_keys.begin(), sources.book_keys.end());
    // Sorting puts equal keys side by side for unique, and leaves an alphabetical order that the
    // stable sort below keeps among equal ranks.
    std::ranges::sort(keys);
    keys.erase(std::ranges::unique(keys).begin(), keys.end());

    const std::unordered_set<std::string_view> draft(sources.draft.begin(), sources.draft.end());
    std::erase_if(keys, [&](std::string_view key) {
        if (book == Book::Excluded && draft.contains(key)) return true;
        auto name = names.find(key);
        return !matches_name(key, query, name == names.end() ? std::nullopt : std::optional(name->second));
    });

    if (keys.size() >= 2) {
        // Sort keys computed once per key: exact ticker first, then ticker prefix, then
        // book position with keys outside the book last.
        const std::string wanted = strings::upper(query);
        std::unordered_map<std::string_view, std::size_t> book_positions;
        // A key listed twice in the book keeps its first position.
        for (std::size_t i = 0; i < sources.book_keys.size(); ++i) book_positions.try_emplace(sources.book_keys[i], i);
        using Rank = std::tuple<bool, bool, std::size_t>;
        std::vector<std::pair<Rank, std::string_view>> ranked;
        ranked.reserve(keys.size());
        for (auto key : keys) {
            auto ticker = book::ticker(key);
            auto in_book = book_positions.find(key);
            auto position = in_book == book_positions.end() ? std::numeric_limits<std::size_t>::max() : in_book->second;
            // False sorts before true, so both tests are negated. For "spy", the ticker SPY ranks
            // (false, false), SPYG (true, false), and a key found only by its name (true, true).
            // With an empty query every ticker has the prefix, so the book position decides.
            ranked.emplace_back(Rank{ticker != wanted, !ticker.starts_with(wanted), position}, key);
        }
        std::ranges::stable_sort(ranked, {}, &std::pair<Rank, std::string_view>::first);
        // ranked has one pair for each key, so the sorted order overwrites keys in place.
        std::ranges::transform(ranked, keys.begin(), &std::pair<Rank, std::string_view>::second);
    }
    return {keys.begin(), keys.end()};
}

} // namespace catalog

std::vector<std::string> Pet::instrument_candidates(catalog::Book include) const {
    const auto market_symbols = prices.symbols(clocks.wall());
    // Sources only borrows these lists; the result owns its strings and stays valid when they
    // change.
    return catalog::candidates(
        catalog::Sources{
            .crypto_symbols = workspace.crypto_symbols,
            .catalog = workspace.catalog,
            .quotes = quotes,
            .market_symbols = market_symbols,
            .book_keys = book.keys,
            .draft = workspace.draft,
        },
        workspace.input, include);
}
