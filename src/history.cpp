/*
 * Keeps thinned price samples of crypto assets and derives from them the change over a day, week,
 * month or year. record adds samples from fresh quotes, compacts, and queues a write of a copy;
 * load reads the cache back and compacts it too. change finds its old price by binary search, so
 * each list must stay in ascending time order: record appends only later times and compact drops
 * whatever breaks the order. Quotes that are not crypto skip the samples and use their own
 * figures.
 */
#include "src/history.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <functional>
#include <map>
#include <fmt/format.h>
#include "platform/files/files.h"
#include "platform/files/writer.h"
#include "src/watcher.h"

namespace history {
namespace {

constexpr std::string_view file_name = "history.json";
constexpr std::string_view invalid_cache = "Invalid cache file";

bool in_window(std::int64_t time, std::int64_t now) {
    return time >= now - max_sample_age && time <= now + max_sample_lead;
}

// How far before the start of a period the sample it is measured from may lie: twice the
// spacing that samples of the period's age keep (a day 3,600 s, a year 86,400 s).
std::int64_t tolerance(std::int64_t period) { return 2 * spacing(period); }

// t minus one year in Buenos Aires civil time, 29 February becoming the 28th.
std::optional<std::int64_t> year_before(std::int64_t t) {
    auto zone = zones::buenos_aires();
    if (!zone) return std::nullopt;
    auto civil = zone->civil(zones::from_unix(t));
    // Moves the calendar date and keeps the time of day, so a span with 29 February in it is 366
    // days, not 365.
    civil.date = zones::add_years(civil.date, -1);
    auto instant = zone->instant(civil);
    if (!instant) return std::nullopt;
    return zones::unix_seconds(*instant);
}

// Week is 7 days and Month a fixed 30, whatever the calendar; Source has no start time and gives
// nothing.
std::optional<std::int64_t> target_time(std::int64_t t, Range range) {
    switch (range) {
    case Range::Day: return t - 86'400;
    case Range::Week: return t - 604'800;
    case Range::Month: return t - 2'592'000;
    case Range::Year: return year_before(t);
    case Range::Source: break;
    }
    return std::nullopt;
}

const std::optional<decimal::Decimal>& own_change(const watcher::Quote& quote, Range range) {
    switch (range) {
    case Range::Week: return quote.change_7d;
    case Range::Month: return quote.change_30d;
    case Range::Year: return quote.change_1y;
    case Range::Source:
    case Range::Day: break;
    }
    return quote.change;
}

// Written straight into one buffer: the file is rewritten at every new sample and holds
// thousands, and a document tree of them costs far more to build and free than the text.
// Only the keys need JSON's escaping; a price's plain decimal text needs none.
std::expected<std::string, std::string> serialise(const History& history) {
    std::string text = "{";
    for (const auto& [key, samples] : history.samples) {
        auto name = json::write(key);
        if (!name) return std::unexpected(name.error());
        // Text past the opening brace means an asset is already written. The result looks like
        // {"BTC":[[1700000000,"35000.5"]]}.
        if (text.size() > 1) text += ',';
        text += *name;
        text += ":[";
        for (const auto& sample : samples) {
            if (&sample != &samples.front()) text += ',';
            // An int64 takes at most 20 characters with its sign, so to_chars cannot run out of
            // room; it adds no terminator, hence the append up to end.
            char seconds[24];
            auto end = std::to_chars(seconds, seconds + sizeof seconds, sample.unix_seconds).ptr;
            text += '[';
            text.append(seconds, end);
            text += ",\"";
            text += sample.price.text();
            text += "\"]";
        }
        text += ']';
    }
    text += '}';
    return text;
}

// Tells a cache write that failed on the writer thread.
std::move_only_function<void(const std::string&)> persist_failure(std::string_view what) {
    return [what = std::string(what)](const std::string& error) {
        std::fprintf(stderr, "Could not persist %s: %s\n", what.c_str(), error.c_str());
    };
}

} // namespace

// The least distance between samples by age: 30 minutes up to 26 hours, 1 hour up to 8 days, 4
// hours up to 33 days, then 12 hours. Each limit lies past the day, week or 30 days by more than
// tolerance allows, so the sample that change looks for is still in the finer band: 86,400 + 3,600
// is 90,000, under 93,600.
std::int64_t spacing(std::int64_t age) {
    if (age < 93'600) return 1'800;
    if (age < 691'200) return 3'600;
    if (age < 2'851'200) return 14'400;
    return 43'200;
}

std::expected<Sample, std::string> read_sample(const json::Value& value) {
    if (!value.is_array() || value.size() != 2) return std::unexpected(std::string("expected [seconds, \"price\"]"));
    auto seconds = json::read<std::int64_t>(value[0]);
    if (!seconds) return std::unexpected(seconds.error());
    auto price = json::read<decimal::Decimal>(value[1]);
    if (!price) return std::unexpected(price.error());
    return Sample{*seconds, *price};
}

json::Value write_sample(const Sample& sample) {
    return json::Value::array({sample.unix_seconds, sample.price.text()});
}

std::expected<std::filesystem::path, std::string> cache_path(std::string_view name) {
    auto folder = files::cache_folder();
    if (!folder) return std::unexpected(folder.error());
    return *folder / name;
}

std::expected<std::string, std::string> read_cache_text(const std::filesystem::path& path, std::size_t limit) {
    return files::read(path, {.max_bytes = limit, .private_only = true, .refusal = invalid_cache});
}

std::expected<void, std::string> write_cache(const std::filesystem::path& path, std::string_view bytes) {
    return files::write(path, bytes, files::private_mode);
}

void save_cache(std::filesystem::path path, std::string bytes, std::string_view what) {
    files::save(std::move(path), std::move(bytes), files::private_mode, persist_failure(what));
}

// A missing, unreadable, oversized or overfull cache gives an empty history rather than an error.
History History::load(std::int64_t now) {
    auto path = cache_path(file_name);
    if (!path) return {};
    auto read = read_cache<std::map<std::string, std::vector<Sample>>>(*path, cache_limit);
    if (!read || read->size() > max_assets) return {};
    History history;
    history.samples.reserve(read->size());
    for (auto& [key, samples] : *read) history.samples.emplace(key, std::move(samples));
    history.compact(now);
    return history;
}

void History::compact(std::int64_t now) {
    for (auto asset = samples.begin(); asset != samples.end();) {
        auto& list = asset->second;
        std::optional<std::int64_t> last;
        std::erase_if(list, [&](const Sample& sample) {
            const std::int64_t time = sample.unix_seconds;
            // The sign test, not a comparison with zero: this runs for every sample at every
            // new one, and a decimal comparison aligns scales with 128-bit divisions.
            const bool positive = !sample.price.negative() && !sample.price.is_zero();
            // Distance is taken from the last kept sample, not the last seen. At ages 10,000,
            // 9,000 and 8,000 s the second goes (1,000 is under 1,800) and the third stays
            // (2,000). A sample out of order gives a negative distance and is dropped.
            bool keep = in_window(time, now) && positive && (!last || time - *last >= spacing(now - time));
            if (keep) last = time;
            return !keep;
        });
        // An asset with no samples left gives up its slot under max_assets.
        asset = list.empty() ? samples.erase(asset) : std::next(asset);
    }
}

std::expected<void, std::string> History::record(std::span<const watcher::Quote> quotes, std::int64_t now) {
    bool dirty = false;
    // When every slot is taken, stale assets are cleared first; dirty makes sure their removal is
    // written.
    if (samples.size() >= max_assets) {
        compact(now);
        dirty = samples.size() < max_assets;
    }
    for (const auto& quote : quotes) {
        if (!quote.crypto() || !quote.price || !quote.updated) continue;
        const std::int64_t time = zones::unix_seconds(*quote.updated);
        const auto& key = quote.symbol;
        if (!in_window(time, now) || *quote.price <= decimal::Decimal() || key.size() > max_key_bytes) continue;

        std::vector<Sample>* list = nullptr;
        if (samples.size() < max_assets) {
            // A new entry cannot stay empty: an empty list skips the spacing test and gets its
            // sample below.
            list = &samples[key];
        } else if (auto found = samples.find(key); found != samples.end()) {
            list = &found->second;
        }
        if (!list) continue;
        // A repeated or older quote gives a zero or negative distance and is skipped too, which
        // keeps the list ascending.
        if (!list->empty() && time - list->back().unix_seconds < spacing(now - time)) continue;
        list->push_back({time, *quote.price});
        dirty = true;
    }
    if (!dirty) return {};

    auto path = cache_path(file_name);
    if (!path) return std::unexpected(path.error());
    compact(now);
    // The text of thousands of samples takes milliseconds to make: the writer thread makes it
    // from a copy, which takes a few microseconds here.
    auto write = [path = *path, copy = History{samples}]() -> std::expected<void, std::string> {
        auto text = serialise(copy);
        if (!text) return std::unexpected(text.error());
        // load reads under the same limit, so a larger file could not be read back.
        if (text->size() > cache_limit) return std::unexpected(std::string("History exceeds cache limit"));
        return write_cache(path, *text);
    };
    files::save(files::Save{*path, std::move(write), persist_failure("quote history")});
    return {};
}

std::optional<std::pair<std::string, std::strong_ordering>> History::change(const watcher::Quote& quote,
                                                                            Range range) const {
    if (!quote.crypto()) {
        const auto& own = own_change(quote, range);
        if (!own) return std::nullopt;
        return watcher::percentage(*own);
    }
    if (range == Range::Source) return quote.change_text;
    // For a day the source's own figure wins; samples serve only when it is absent.
    if (range == Range::Day && quote.change_text) return quote.change_text;
    if (!quote.updated || !quote.price) return std::nullopt;

    const std::int64_t t = zones::unix_seconds(*quote.updated);
    auto target = target_time(t, range);
    if (!target) return std::nullopt;
    auto asset = samples.find(quote.symbol);
    if (asset == samples.end() || asset->second.empty()) return std::nullopt;

    const auto& list = asset->second;
    // Finds the first sample after the target, so the one before it is the newest at or before the
    // target; none there means the history does not reach back far enough.
    auto after = std::ranges::upper_bound(list, *target, {}, &Sample::unix_seconds);
    if (after == list.begin()) return std::nullopt;
    const Sample& old = *std::prev(after);
    // For a day the sample may be up to 3,600 s older than the target, for a year 86,400 s. The
    // price test also keeps zero out of the division below.
    if (*target - old.unix_seconds > tolerance(t - *target) || old.price <= decimal::Decimal()) return std::nullopt;

    // From 100 to 110 the steps give 10, then 0.1, then 10 percent; a step that fails yields no
    // figure.
    auto difference = quote.price->subtract(old.price);
    if (!difference) return std::nullopt;
    auto ratio = difference->divide(old.price);
    if (!ratio) return std::nullopt;
    auto change = ratio->multiply(decimal::Decimal(100));
    if (!change) return std::nullopt;
    return watcher::percentage(*change);
}

} // namespace history
