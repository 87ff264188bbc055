/*
 * Checks how an instant becomes Buenos Aires clock text. One table runs twice, through the normal
 * zone lookup and with a zone name that does not exist, so both routes must give the same text. A
 * summer date in 2008 then separates them.
 */
#include "src/watcher.h"

#include <gtest/gtest.h>
#include "tests/parsed.h"

namespace {

struct LocalTimeCase {
    std::string_view name, utc, pattern, text;
};

// The expected texts are three hours behind UTC: 02:00Z on 1 January becomes 23:00 on 31 December,
// while 20:05+03:00 is first 17:05Z, then 14:05.
const LocalTimeCase local_time_cases[] = {
    {"afternoon time", "2026-03-02T17:05:00Z", "%H:%M", "14:05"},
    {"afternoon date", "2026-03-02T17:05:00Z", "%d/%m", "02/03"},
    {"time before midnight utc", "2026-01-01T02:00:00Z", "%H:%M", "23:00"},
    {"date of the evening before", "2026-01-01T02:00:00Z", "%d/%m", "31/12"},
    {"minute is not rounded up", "2026-03-02T17:05:59.999Z", "%H:%M", "14:05"},
    {"from an offset text", "2026-03-02T20:05:00+03:00", "%H:%M", "14:05"},
};

TEST(WatcherLocalTime, WritesBuenosAiresWallClock) {
    for (const auto& c : local_time_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(watcher::local_time(at(c.utc), c.pattern), c.text);
    }
}

TEST(WatcherLocalTime, MissingZoneFallsBackToFixedUtcMinusThree) {
    for (const auto& c : local_time_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(watcher::local_time_for_testing(at(c.utc), c.pattern, "America/Nowhere"), c.text);
    }
}

TEST(WatcherLocalTime, UsesTheDatabaseWhenItHasTheZone) {
    // Buenos Aires kept summer time (UTC−02:00) in January 2008; the fixed fallback cannot know.
    auto summer_2008 = at("2008-01-15T12:00:00Z");
    EXPECT_EQ(watcher::local_time(summer_2008, "%H:%M"), "10:00");
    EXPECT_EQ(watcher::local_time_for_testing(summer_2008, "%H:%M", "America/Nowhere"), "09:00");
}

} // namespace
