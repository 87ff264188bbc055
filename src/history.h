// Price samples per crypto asset, thinned as they age, with their cache file history.json,
// and the cache folder's bounded reader and atomic writer that every cache file uses.
// The history is main thread only; the cache reader and writer are safe from any thread.
#pragma once
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>
#include "platform/decimal/decimal.h"
#include "platform/json/json.h"
#include "platform/zones/zones.h"

namespace watcher {
struct Quote;
}

namespace history {

// The change period shown for quotes; stored in the book by name.
enum class Range : std::uint8_t { Source, Day, Week, Month, Year };

struct Sample {
    std::int64_t unix_seconds;
    decimal::Decimal price; // > 0
    friend bool operator==(const Sample&, const Sample&) = default;
};

inline constexpr std::size_t max_assets = 256;
inline constexpr std::size_t max_key_bytes = 256;
inline constexpr std::int64_t max_sample_age = 31'795'200; // 368 days, in seconds
inline constexpr std::int64_t max_sample_lead = 30;
inline constexpr std::size_t cache_limit = 16'777'216; // bytes of history.json

// The least distance in seconds between two kept samples, by the age of the later one.
std::int64_t spacing(std::int64_t age);

struct History {
    std::unordered_map<std::string, std::vector<Sample>> samples; // by ticker, oldest first

    // The samples of history.json, compacted; empty on any failure, silently.
    static History load(std::int64_t now = zones::unix_seconds(zones::now()));
    // Adds the crypto quotes of one batch as samples and has history.json rewritten on the
    // writer thread (files::save) when one was added (or room was made below the asset
    // limit). The result is the missing cache folder; a text that cannot be made or written
    // is told there as "Could not persist quote history: <error>".
    [[nodiscard]] std::expected<void, std::string> record(std::span<const watcher::Quote> quotes,
                                                          std::int64_t now = zones::unix_seconds(zones::now()));
    // Drops samples out of the time window, unpriced ones, and those closer to the last
    // kept one than the spacing for their age; then assets left without samples.
    void compact(std::int64_t now);
    // The quote's change over the range as text and trend: a broker quote's own figures,
    // a crypto quote's own daily change, else computed from the samples.
    std::optional<std::pair<std::string, std::strong_ordering>> change(const watcher::Quote& quote, Range range) const;
};

// `name` in "wez/desktop-pet" of the cache folder, or "Missing cache directory".
std::expected<std::filesystem::path, std::string> cache_path(std::string_view name);

// The whole file, when it is a regular file of at most `limit` bytes that grants nothing
// to group or others ("Invalid cache file" otherwise). It is opened without blocking, so
// a FIFO or a device at the path is refused instead of waited on.
std::expected<std::string, std::string> read_cache_text(const std::filesystem::path& path, std::size_t limit);

template <class T> std::expected<T, std::string> read_cache(const std::filesystem::path& path, std::size_t limit) {
    auto text = read_cache_text(path, limit);
    if (!text) return std::unexpected(text.error());
    return json::read<T>(*text);
}

// Replaces the file atomically with a new one of mode 0600, now, on the calling thread.
std::expected<void, std::string> write_cache(const std::filesystem::path& path, std::string_view bytes);
// The same on the writer thread (files::save); the caller does not wait. A failure is told
// there in one line: "Could not persist <what>: <error>".
void save_cache(std::filesystem::path path, std::string bytes, std::string_view what);

std::expected<Sample, std::string> read_sample(const json::Value&);
json::Value write_sample(const Sample&);

constexpr auto json_schema(json::Tag<Range>) {
    return json::names<Range>({{Range::Source, "Source"},
                               {Range::Day, "Day"},
                               {Range::Week, "Week"},
                               {Range::Month, "Month"},
                               {Range::Year, "Year"}});
}

// [seconds, "price"]
constexpr auto json_schema(json::Tag<Sample>) { return json::custom<Sample>(read_sample, write_sample); }

} // namespace history
