/*
 * Checks the price history from its thinning in memory, through its private cache file, to the
 * percentage changes worked out from it. Samples lie under an asset key in time order, and the
 * tests either set them directly or pass quotes to record(), which also compacts and hands a
 * changed history to the writer thread. The file tests therefore wait for that thread before they
 * look at the disk. Nearly all times are offsets from one fixed `now`, so each limit can be tried
 * to the second without depending on the real clock.
 */
#include "src/history.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include "platform/files/writer.h"
#include "src/watcher.h"
#include "tests/fifo_guard.h"
#include "tests/own_home.h"
#include "tests/parsed.h"
#include "tests/quotes.h"

namespace {

using decimal::Decimal;
using history::History;
using history::Range;
using history::Sample;
namespace fs = std::filesystem;

constexpr std::int64_t now = 1'772'470'800; // 2026-03-02T17:00:00Z

// A crypto quote as the watcher sends it, updated at `updated` (Unix seconds).
watcher::Quote crypto(std::string_view symbol, std::string_view price, std::optional<std::int64_t> updated) {
    auto quote = make_quote(symbol, {.price = price, .name = symbol});
    // Without a time the field is left as make_quote set it; the tests use this for quotes that
    // can be neither recorded nor compared with samples.
    if (updated) quote.updated = zones::from_unix(*updated);
    return quote;
}

std::vector<std::int64_t> times(const History& history, const std::string& key) {
    std::vector<std::int64_t> out;
    // An unknown asset gives an empty list, so a test that expects no samples does not tell a
    // missing key from an empty one; those that care look at the map itself.
    if (auto found = history.samples.find(key); found != history.samples.end())
        for (const auto& sample : found->second) out.push_back(sample.unix_seconds);
    return out;
}

// Samples must be given oldest first, since they go into the map as they are, without the checks
// record() makes.
History of(std::vector<Sample> samples) {
    History history;
    history.samples["BTC"] = std::move(samples);
    return history;
}

// The gap a pair needs depends on the age of its later sample: 1,800 s below 26 hours, 3,600 s
// below 8 days, 14,400 s below 33 days and 43,200 s from there on. At 93,599 s with 1,800 s
// between them, the earlier sample is already 95,399 s old, yet both stay, because the later one
// is still under 93,600 s.
TEST(HistorySpacing, ThinsAtTheExactAgeBoundaries) {
    struct Case {
        std::string_view name;
        std::int64_t later_age; // age of the later of two samples
        std::int64_t distance;  // seconds between them
        bool both_kept;
    };
    const Case cases[] = {
        {"young, 1,799 s apart", 600, 1'799, false},
        {"young, 1,800 s apart", 600, 1'800, true},
        {"ahead of the clock counts as young", -20, 1'800, true},
        {"aged 93,599 s needs 1,800 s", 93'599, 1'800, true},
        {"aged 93,600 s needs 3,600 s", 93'600, 1'800, false},
        {"aged 93,600 s, 3,600 s apart", 93'600, 3'600, true},
        {"aged 691,199 s needs 3,600 s", 691'199, 3'600, true},
        {"aged 691,200 s needs 14,400 s", 691'200, 14'399, false},
        {"aged 2,851,199 s needs 14,400 s", 2'851'199, 14'400, true},
        {"aged 2,851,200 s needs 43,200 s", 2'851'200, 43'199, false},
        {"aged 2,851,200 s, 43,200 s apart", 2'851'200, 43'200, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t later = now - c.later_age;
        // Both prices are above zero and both times lie within the window, so spacing is the one
        // thing that can remove a sample here.
        auto history = of({{later - c.distance, Decimal(1)}, {later, Decimal(2)}});
        history.compact(now);
        EXPECT_EQ(times(history, "BTC").size(), c.both_kept ? 2u : 1u);
    }
}

TEST(HistoryCompact, KeepsTheWindowAndDropsUnpricedSamples) {
    // The window is 368 days, or 31,795,200 s, with its edge included. The other samples are far
    // enough apart that spacing cannot explain their loss: the zero and negative prices are
    // 100,000 s from each other, and the last sample comes 43,230 s after `now`, so it goes for
    // lying in the future.
    auto history = of({{now - 31'795'201, Decimal(1)},
                       {now - 31'795'200, Decimal(1)},
                       {now - 1'000'000, Decimal(0)},
                       {now - 900'000, dec("-1")},
                       {now, Decimal(1)},
                       {now + 30 + 43'200, Decimal(1)}});
    history.samples["ETH"] = {{now - 40'000'000, Decimal(5)}};
    history.compact(now);
    EXPECT_EQ(times(history, "BTC"), (std::vector<std::int64_t>{now - 31'795'200, now}));
    EXPECT_FALSE(history.samples.contains("ETH")); // left without samples
}

TEST(HistoryCompact, AMonthLaterADayOfHalfHoursBecomesFourHourly) {
    std::vector<Sample> day;
    const std::int64_t start = now - 86'400;
    // The samples run from 86,400 s to 1,800 s of age, all under 26 hours, so half an hour between
    // them is enough and the first compaction keeps all 48.
    for (int i = 0; i < 48; ++i) day.push_back({start + i * 1'800, Decimal(100 + i)});
    auto history = of(day);
    history.compact(now);
    EXPECT_EQ(times(history, "BTC").size(), 48u);

    // The day is now between 32 days and half an hour old and exactly 33 days old. Only the oldest
    // sample reaches the 43,200 s tier, and it is never the later of a pair, so 14,400 s applies
    // throughout: one in eight half-hours stays, and 48 / 8 = 6.
    history.compact(now + 32 * 86'400);
    auto kept = times(history, "BTC");
    // Fatal on purpose: with an empty list the loop below would compare nothing and pass.
    ASSERT_EQ(kept.size(), 6u);
    for (std::size_t i = 1; i < kept.size(); ++i) EXPECT_EQ(kept[i] - kept[i - 1], 14'400);
}

// Each test saves into the cache folder of a fresh HOME.
class HistoryFile : public ::testing::Test {
protected:
    void SetUp() override { m_root = own_home("wez-history"); }
    void TearDown() override { remove_home(m_root); }
    // The file once the writer thread has written what was handed over.
    fs::path file() const {
        files::finish_saves();
        return m_root / "cache/wez/desktop-pet/history.json";
    }
    std::string content() const {
        std::ifstream in(file(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void put(std::string_view text, fs::perms mode = fs::perms::owner_read | fs::perms::owner_write) const {
        fs::create_directories(file().parent_path());
        // file() waits for pending saves first, so a late write cannot bring the old file back
        // after the removal. Starting from a new file also keeps one case's mode from carrying
        // over to the next.
        fs::remove(file());
        // The temporary stream closes at the end of this statement, so the text is on file before
        // the mode is set and before a test loads it.
        std::ofstream(file(), std::ios::binary) << text;
        fs::permissions(file(), mode);
    }

    fs::path m_root;
};

TEST_F(HistoryFile, RecordWritesSamplesAsSecondsAndDecimalStrings) {
    History history;
    const watcher::Quote batch[] = {
        crypto("BTC", "90000000.50", now - 60),
        crypto("BTC", "1", now - 30), // too close to the one before
        crypto("ETH", "3000", std::nullopt),
    };
    ASSERT_TRUE(history.record(batch, now).has_value());
    // One sample is left of three: the second BTC quote comes 30 s after the first, and ETH has no
    // update time. The price keeps its final zero, which a JSON number would not promise.
    EXPECT_EQ(content(), fmt::format(R"({{"BTC":[[{},"90000000.50"]]}})", now - 60));
    EXPECT_EQ(fs::status(file()).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    auto loaded = History::load(now);
    EXPECT_EQ(loaded.samples, history.samples);
}

TEST_F(HistoryFile, SavedTextIsTheCompactJsonOfEveryAssetWithKeysEscaped) {
    History history;
    // These samples are set directly and spaced widely enough to survive the compaction in
    // record(); for ETH the gap is 3,600 s where 1,800 s would do. The expected text below can
    // thus be built from the same map.
    history.samples["ETH"] = {{now - 7'200, dec("3000")}, {now - 3'600, dec("3001.125")}};
    history.samples["quo\"te\\ñ\t"] = {{now - 86'400, dec("0.00000001")}};
    history.samples["SOL"] = {{now - 200'000, dec("123456789012345.5")}};
    const watcher::Quote batch[] = {crypto("BTC", "90000000.50", now - 60)};
    ASSERT_TRUE(history.record(batch, now).has_value());

    // The document written through the JSON library, in the map's own order, is the oracle.
    json::Value expected = json::Value::object();
    for (const auto& [key, samples] : history.samples) expected[key] = json::to_value(samples);
    EXPECT_EQ(content(), json::write(expected).value());
    EXPECT_EQ(History::load(now).samples, history.samples);

    // A key that is not UTF-8 cannot be written: the writer thread says so and the file stays.
    const auto before = content();
    const watcher::Quote broken[] = {crypto("\xff", "1", now - 30)};
    // Capturing has to begin before record(), because the writer thread may print its message at
    // any moment after the handover.
    testing::internal::CaptureStderr();
    // Success here means the save was handed over, not that it was written: the bad key is only
    // found later, on the writer thread.
    EXPECT_TRUE(history.record(broken, now).has_value());
    // content() waits for the writer thread, so this check must stay ahead of reading the captured
    // text; otherwise the message might not be there yet.
    EXPECT_EQ(content(), before);
    EXPECT_TRUE(testing::internal::GetCapturedStderr().starts_with("Could not persist quote history: "));
}

TEST_F(HistoryFile, RecordTakesOnlyPricedTimedCryptoQuotesWithinTheWindow) {
    auto broker = crypto("SPY", "500", now);
    // Price and time are both acceptable, so the market alone decides that this quote is refused.
    broker.market = "NYSE";
    auto unpriced = crypto("SOL", "1", now);
    unpriced.price.reset();
    struct Case {
        std::string_view name;
        watcher::Quote quote;
        bool recorded;
    };
    const Case cases[] = {
        {"30 s ahead", crypto("BTC", "1", now + 30), true},
        {"31 s ahead", crypto("BTC", "1", now + 31), false},
        {"368 days old", crypto("BTC", "1", now - 31'795'200), true},
        {"a second older", crypto("BTC", "1", now - 31'795'201), false},
        {"zero price", crypto("BTC", "0", now), false},
        {"no update time", crypto("BTC", "1", std::nullopt), false},
        {"no price", unpriced, false},
        {"a broker quote", broker, false},
        {"a 256-byte key", crypto(std::string(256, 'K'), "1", now), true},
        {"a 257-byte key", crypto(std::string(257, 'K'), "1", now), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        History history;
        // Each case starts without a file, so finding one afterwards proves that this very call
        // saved.
        fs::remove(file());
        ASSERT_TRUE(history.record(std::span(&c.quote, 1), now).has_value());
        EXPECT_EQ(history.samples.size(), c.recorded ? 1u : 0u);
        EXPECT_EQ(fs::exists(file()), c.recorded); // a clean history leaves the file alone
    }
}

TEST_F(HistoryFile, AnOlderOrRepeatedSampleIsNeverAdded) {
    History history;
    const watcher::Quote first[] = {crypto("BTC", "1", now - 3'600)};
    ASSERT_TRUE(history.record(first, now).has_value());
    // The first quote repeats the stored time and the second is an hour older. Neither may enter,
    // since samples have to stay in rising time order.
    const watcher::Quote again[] = {crypto("BTC", "2", now - 3'600), crypto("BTC", "2", now - 7'200)};
    ASSERT_TRUE(history.record(again, now).has_value());
    EXPECT_EQ(times(history, "BTC"), std::vector<std::int64_t>{now - 3'600});
}

TEST_F(HistoryFile, AssetLimitKeepsKnownAssetsGrowing) {
    History history;
    // This fills the history to its limit of 256 assets, each with a day-old sample, so a new
    // sample at `now` passes the spacing rule.
    for (int i = 0; i < 256; ++i) history.samples[fmt::format("A{:03}", i)] = {{now - 86'400, Decimal(1)}};
    // NEW comes first in the batch and is still turned away, while A000 grows: the limit counts
    // assets, not samples.
    const watcher::Quote batch[] = {crypto("NEW", "1", now), crypto("A000", "2", now)};
    ASSERT_TRUE(history.record(batch, now).has_value());
    EXPECT_FALSE(history.samples.contains("NEW"));
    EXPECT_EQ(times(history, "A000").size(), 2u);

    // Compaction that frees a slot makes the history dirty by itself.
    history.samples["A001"] = {{now - 40'000'000, Decimal(1)}};
    fs::remove(file());
    // With an empty batch nothing can be added, so the write comes from compaction alone: A001's
    // sample is 40,000,000 s old, beyond the 31,795,200 s window, and the asset goes with it.
    ASSERT_TRUE(history.record({}, now).has_value());
    EXPECT_EQ(history.samples.size(), 255u);
    EXPECT_TRUE(fs::exists(file()));
}

// A file that breaks a rule is refused whole, with nothing salvaged: 257 assets load as 0, not as
// the first 256. The last case differs, as its file is well formed and its one asset merely ends
// up without samples.
TEST_F(HistoryFile, LoadFallsBackToEmpty) {
    using fs::perms;
    std::string assets_256 = "{", assets_257;
    for (int i = 0; i < 256; ++i) assets_256 += fmt::format(R"({}"A{:03}":[[{},"1"]])", i ? "," : "", i, now);
    // The longer text has to be built while assets_256 still lacks its closing brace; swapping
    // this with the next line would give broken JSON, and the case would pass for the wrong
    // reason.
    assets_257 = assets_256 + fmt::format(R"(,"A256":[[{},"1"]]}})", now);
    assets_256 += "}";
    const std::string one = fmt::format(R"({{"BTC":[[{},"1"]]}})", now);
    struct Case {
        std::string_view name;
        std::string text;
        perms mode;
        std::size_t assets;
    };
    const perms owner = perms::owner_read | perms::owner_write;
    const Case cases[] = {
        {"one asset", one, owner, 1},
        {"256 assets", assets_256, owner, 256},
        {"257 assets", assets_257, owner, 0},
        {"readable by others", one, owner | perms::group_read | perms::others_read, 0},
        {"price as a number", fmt::format(R"({{"BTC":[[{},1]]}})", now), owner, 0},
        {"seconds as a string", R"({"BTC":[["1772470800","1"]]})", owner, 0},
        {"three-element sample", fmt::format(R"({{"BTC":[[{},"1",0]]}})", now), owner, 0},
        {"repeated asset", fmt::format(R"({{"BTC":[[{0},"1"]],"BTC":[[{0},"2"]]}})", now), owner, 0},
        {"trailing content", one + "x", owner, 0},
        {"samples too old are dropped on load", R"({"BTC":[[1000,"1"]]})", owner, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put(c.text, c.mode);
        EXPECT_EQ(History::load(now).samples.size(), c.assets);
    }
}

TEST_F(HistoryFile, AFileOpenToOthersIsReplacedByAPrivateOneOnSave) {
    put(fmt::format(R"({{"BTC":[[{},"1"]]}})", now - 7'200),
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    auto history = History::load(now);
    // The loose mode makes load() ignore the BTC sample, and the save below then replaces the
    // file, so BTC is gone from disk and ETH stands alone.
    EXPECT_TRUE(history.samples.empty());
    const watcher::Quote batch[] = {crypto("ETH", "5", now)};
    ASSERT_TRUE(history.record(batch, now).has_value());
    EXPECT_EQ(fs::status(file()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(content(), fmt::format(R"({{"ETH":[[{},"5"]]}})", now));
}

TEST_F(HistoryFile, SpecialFilesAtTheCachePathAreRefusedWithoutBlocking) {
    fs::create_directories(file().parent_path());
    ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
    // Opening a FIFO to read normally waits for a writer, and none comes here. The guard turns
    // such a wait into an empty result after 10 seconds.
    auto load = within(std::chrono::seconds(10), file(), [] { return History::load(now); });
    ASSERT_TRUE(load.has_value()) << "loading blocked on the FIFO";
    EXPECT_TRUE(load->samples.empty());
    // This call has no time bound of its own; the guarded load comes first, so a blocking reader
    // ends the test there.
    auto read = history::read_cache_text(file(), history::cache_limit);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), "Invalid cache file");

    // Neither a device nor a folder is a regular file. /dev/zero has no end, so reading it until
    // the end would never finish.
    EXPECT_EQ(history::read_cache_text("/dev/zero", history::cache_limit).error(), "Invalid cache file");
    EXPECT_EQ(history::read_cache_text(file().parent_path(), history::cache_limit).error(), "Invalid cache file");
}

TEST_F(HistoryFile, ReadCacheHonoursTheByteLimit) {
    put("[1,2,3]");
    // The text is 7 bytes long, so a limit of 7 still admits it and 6 does not: the limit itself
    // is allowed.
    EXPECT_EQ(history::read_cache<std::vector<int>>(file(), 7).value(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(history::read_cache<std::vector<int>>(file(), 6).error(), "Invalid cache file");
    EXPECT_FALSE(history::read_cache<std::vector<int>>(m_root / "missing.json", 7).has_value());
}

TEST_F(HistoryFile, WithoutACacheFolderSavesFail) {
    ::unsetenv("XDG_CACHE_HOME");
    ::unsetenv("HOME");
    History history;
    const watcher::Quote batch[] = {crypto("BTC", "1", now)};
    auto recorded = history.record(batch, now);
    // A missing folder is reported to the caller, unlike a key that cannot be written, which the
    // writer thread reports on stderr.
    ASSERT_FALSE(recorded.has_value());
    EXPECT_EQ(recorded.error(), "Missing cache directory");
    EXPECT_EQ(history.samples.size(), 1u); // kept in memory
}

TEST_F(HistoryFile, CachePathUsesAnAbsoluteXdgCacheHomeElseHome) {
    EXPECT_EQ(history::cache_path("coingecko.json").value(), m_root / "cache/wez/desktop-pet/coingecko.json");
    ::setenv("XDG_CACHE_HOME", "relative/cache", 1);
    ::setenv("HOME", m_root.c_str(), 1);
    // A relative XDG_CACHE_HOME is passed over rather than resolved against the working directory,
    // and the folder becomes .cache under HOME.
    EXPECT_EQ(history::cache_path("history.json").value(), m_root / ".cache/wez/desktop-pet/history.json");
}

struct ChangeCase {
    std::string_view name;
    Range range;
    std::vector<Sample> samples;
    // Empty when no change may be shown, which is different from a change of "0,00%".
    std::optional<std::string_view> text;
};

// The target is the quote's update time minus the range, and the last sample at or before it is
// the base, if it is near enough: 3,600 s for a day, 7,200 s for a week, 28,800 s for a month.
// With a price of 100, a base of 80 gives (100 - 80) / 80 = +25,00%. In the case with three
// samples, a base of 50 would give +100,00% instead, so the text shows which one was used.
TEST(HistoryChange, ComputesCryptoChangesFromTheNearestEarlierSample) {
    const std::int64_t t = now;
    const std::int64_t week = t - 604'800;
    const ChangeCase cases[] = {
        {"day from a sample at the target", Range::Day, {{t - 86'400, Decimal(80)}}, "+25,00%"},
        {"day within its tolerance", Range::Day, {{t - 86'400 - 3'600, Decimal(125)}}, "−20,00%"},
        {"day beyond its tolerance", Range::Day, {{t - 86'400 - 3'601, Decimal(80)}}, std::nullopt},
        {"week 7,200 s before the target", Range::Week, {{week - 7'200, Decimal(80)}}, "+25,00%"},
        {"week 7,201 s before the target", Range::Week, {{week - 7'201, Decimal(80)}}, std::nullopt},
        {"only later samples", Range::Week, {{week + 1, Decimal(80)}}, std::nullopt},
        {"the last sample at or before the target counts",
         Range::Week,
         {{week - 7'000, Decimal(50)}, {week, Decimal(80)}, {week + 10, Decimal(1)}},
         "+25,00%"},
        {"month within 28,800 s", Range::Month, {{t - 2'592'000 - 28'800, Decimal(200)}}, "−50,00%"},
        {"unchanged price", Range::Month, {{t - 2'592'000, Decimal(100)}}, "0,00%"},
        {"no samples", Range::Year, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        History history;
        // With no samples the key is left out altogether, so that case covers an asset the history
        // has never seen.
        if (!c.samples.empty()) history.samples["BTC"] = c.samples;
        auto change = history.change(crypto("BTC", "100", t), c.range);
        // Fatal, so that the text below is read only when both sides have one.
        ASSERT_EQ(change.has_value(), c.text.has_value());
        if (change) {
            EXPECT_EQ(change->first, *c.text);
        }
    }
}

TEST(HistoryChange, YearStepsBackOneCalendarYearInBuenosAires) {
    // 29 February 2028 12:00 in Buenos Aires (UTC-3) is 15:00 UTC; the year before has no
    // 29 February, so the target is 28 February 2027 12:00 there.
    const std::int64_t leap_noon = zones::unix_seconds(zones::parse_rfc3339("2028-02-29T15:00:00Z").value());
    const std::int64_t target = zones::unix_seconds(zones::parse_rfc3339("2027-02-28T15:00:00Z").value());
    History history;
    history.samples["BTC"] = {{target, Decimal(50)}};
    auto quote = crypto("BTC", "100", leap_noon);
    EXPECT_EQ(history.change(quote, Range::Year)->first, "+100,00%");
    // One second more than a day before the target is too far away to serve as the base.
    history.samples["BTC"] = {{target - 86'401, Decimal(50)}};
    EXPECT_FALSE(history.change(quote, Range::Year));
    // A sample after the target does not count, even by a second. Going back a fixed 365 days
    // would aim at 1 March 2027, and this sample would then lie before the target.
    history.samples["BTC"] = {{target + 1, Decimal(50)}};
    EXPECT_FALSE(history.change(quote, Range::Year));
}

TEST(HistoryChange, OwnChangesComeFirst) {
    History history;
    history.samples["BTC"] = {{now - 86'400, Decimal(80)}};
    history.samples["SPY"] = {{now - 2'592'000, Decimal(80)}};

    auto with_text = crypto("BTC", "100", now);
    with_text.change_text = watcher::percentage(dec("1.5"));
    EXPECT_EQ(history.change(with_text, Range::Source)->first, "+1,50%");
    // The samples alone would give +25,00% for the day, so +1,50% shows that the quote's own
    // figure wins.
    EXPECT_EQ(history.change(with_text, Range::Day)->first, "+1,50%");
    // Source means the quote's own figure and nothing else: without one there is no change,
    // although the same quote has a day's change from the samples.
    EXPECT_FALSE(history.change(crypto("BTC", "100", now), Range::Source));
    EXPECT_EQ(history.change(crypto("BTC", "100", now), Range::Day)->first, "+25,00%");
    EXPECT_FALSE(history.change(crypto("BTC", "100", std::nullopt), Range::Day)); // no update time

    auto broker = crypto("SPY", "100", now);
    broker.market = "NYSE";
    broker.change = dec("0.004");
    broker.change_30d = dec("-7.125");
    // The tie in 7.125 goes away from zero, to 7,13; rounding to even would give 7,12. The stored
    // SPY sample would have given +25,00%, so the broker's figure comes first here too.
    EXPECT_EQ(history.change(broker, Range::Month)->first, "−7,13%");
    auto flat = history.change(broker, Range::Day);
    EXPECT_EQ(flat->first, "0,00%");
    // The direction follows the rounded figure: 0.004 is above zero, but it shows as 0,00% and
    // must not count as a rise.
    EXPECT_EQ(flat->second, std::strong_ordering::equal);
    EXPECT_FALSE(history.change(broker, Range::Year));
}

// Names must match exactly, case included, and a number is refused, so a range cannot be read from
// its position in the enum.
TEST(HistoryRange, ReadsOnlyItsOwnNames) {
    struct Case {
        std::string_view name, json;
        std::optional<Range> expected;
    };
    const Case cases[] = {
        {"week", R"("Week")", Range::Week},
        {"source", R"("Source")", Range::Source},
        {"lower case", R"("week")", std::nullopt},
        {"number", "2", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = json::read<Range>(c.json);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(*got, *c.expected);
        }
    }
    EXPECT_EQ(json::write(Range::Year).value(), R"("Year")");
}

} // namespace
