/*
 * Checks how text becomes an instant, how an instant becomes a wall clock in a zone, and the way
 * back, along with plain calendar arithmetic. Most rules are tables of named cases run by a loop
 * under SCOPED_TRACE, so that a failure names its row. The zone tests read their UTC text through
 * parse_rfc3339, so a change in parsing shows up there too. Results that can fail are
 * std::expected: an ASSERT comes before a dereference, since * on an error is undefined, while
 * value() throws.
 */
#include "platform/zones/zones.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using zones::from_unix;
using zones::Instant;

constexpr std::int64_t march_2_17_05_utc = 1772471100; // 2026-03-02T17:05:00Z

struct ParseCase {
    std::string_view name, text;
    std::optional<Instant> expected; // nullopt: refused
};

// An offset is subtracted to reach UTC: 20:05 at +03:00 is 17:05Z, and 23:05 on 1 March at -18:00
// is 17:05Z on the next day. Second 60 is read as second 59, hence the constant minus one. The
// refused rows fix the strict side: the offset is mandatory and needs its colon, fields keep their
// full width, a fraction has one to nine digits, and no space may lead or trail.
const ParseCase parse_cases[] = {
    {"utc", "2026-03-02T17:05:00Z", from_unix(march_2_17_05_utc)},
    {"positive offset", "2026-03-02T20:05:00+03:00", from_unix(march_2_17_05_utc)},
    {"negative offset", "2026-03-02T14:05:00-03:00", from_unix(march_2_17_05_utc)},
    {"offset crossing the date", "2026-03-01T23:05:00-18:00", from_unix(march_2_17_05_utc)},
    {"fraction", "2026-03-02T17:05:00.5Z", from_unix(march_2_17_05_utc, 500'000'000)},
    {"nine fraction digits", "2026-03-02T17:05:00.000000001Z", from_unix(march_2_17_05_utc, 1)},
    {"lower case and space", "2026-03-02 17:05:00z", from_unix(march_2_17_05_utc)},
    {"lower case t", "2026-03-02t17:05:00Z", from_unix(march_2_17_05_utc)},
    {"leap second", "2026-03-02T17:04:60Z", from_unix(march_2_17_05_utc - 1)},
    {"leap day", "2028-02-29T00:00:00Z", from_unix(1835395200)},
    {"epoch", "1970-01-01T00:00:00Z", from_unix(0)},
    {"before the epoch", "1969-12-31T23:59:59.5Z", from_unix(-1, 500'000'000)},
    {"no offset", "2026-03-02T17:05:00", std::nullopt},
    {"offset without colon", "2026-03-02T17:05:00+0300", std::nullopt},
    {"offset hours only", "2026-03-02T17:05:00+03", std::nullopt},
    {"offset of 24 hours", "2026-03-02T17:05:00+24:00", std::nullopt},
    {"no such day", "2026-02-29T17:05:00Z", std::nullopt},
    {"month 13", "2026-13-02T17:05:00Z", std::nullopt},
    {"hour 24", "2026-03-02T24:00:00Z", std::nullopt},
    {"minute 60", "2026-03-02T17:60:00Z", std::nullopt},
    {"ten fraction digits", "2026-03-02T17:05:00.0000000001Z", std::nullopt},
    {"empty fraction", "2026-03-02T17:05:00.Z", std::nullopt},
    {"short fields", "2026-3-2T17:05:00Z", std::nullopt},
    {"no seconds", "2026-03-02T17:05Z", std::nullopt},
    {"date only", "2026-03-02", std::nullopt},
    {"trailing text", "2026-03-02T17:05:00Z ", std::nullopt},
    {"leading space", " 2026-03-02T17:05:00Z", std::nullopt},
    {"empty", "", std::nullopt},
    {"year too early", "1600-01-01T00:00:00Z", std::nullopt},
    {"year too late", "2300-01-01T00:00:00Z", std::nullopt},
};

TEST(ZonesRfc3339, ReadsInstantsWithOffsetsAndFractions) {
    for (const auto& c : parse_cases) {
        SCOPED_TRACE(c.name);
        auto got = zones::parse_rfc3339(c.text);
        // Success is compared before the value, so that both sides hold one when they are
        // dereferenced below. A mismatch ends the whole test, and the later rows do not run.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << (got ? "" : got.error());
        if (got) {
            EXPECT_EQ(*got, *c.expected);
        }
    }
}

TEST(ZonesRfc3339, RefusalNamesTheText) {
    auto got = zones::parse_rfc3339("yesterday");
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().find("yesterday"), std::string::npos) << got.error();
}

// Trailing zeros of the fraction are dropped: 250,000,000 ns is written .25, one nanosecond needs
// its nine digits, and a whole second has no point at all.
TEST(ZonesRfc3339, WritesUtcWithOnlyTheNeededFraction) {
    EXPECT_EQ(zones::rfc3339(from_unix(march_2_17_05_utc)), "2026-03-02T17:05:00Z");
    EXPECT_EQ(zones::rfc3339(from_unix(march_2_17_05_utc, 250'000'000)), "2026-03-02T17:05:00.25Z");
    EXPECT_EQ(zones::rfc3339(from_unix(march_2_17_05_utc, 1)), "2026-03-02T17:05:00.000000001Z");
    EXPECT_EQ(zones::rfc3339(from_unix(-1, 500'000'000)), "1969-12-31T23:59:59.5Z");
}

TEST(ZonesRfc3339, WrittenTextReadsBackToTheSameInstant) {
    // Besides the epoch, these take a full nine-digit fraction, a moment before 1970, and one in
    // 2191, whose seconds no longer fit in 32 bits.
    for (auto instant : {from_unix(0), from_unix(march_2_17_05_utc, 123'456'789), from_unix(-86'401, 1),
                         from_unix(7'000'000'000, 999'999'999)}) {
        auto text = zones::rfc3339(instant);
        auto back = zones::parse_rfc3339(text);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, instant) << text;
    }
}

TEST(ZonesUnixSeconds, RoundDownAlsoBeforeTheEpoch) {
    EXPECT_EQ(zones::unix_seconds(from_unix(march_2_17_05_utc, 999'999'999)), march_2_17_05_utc);
    // The nanoseconds count forward from the second, so this is -1.5 s. Rounding down gives -2,
    // where an integer division would cut it to -1.
    EXPECT_EQ(zones::unix_seconds(from_unix(-2, 500'000'000)), -2);
}

TEST(ZonesClock, FixedClockAnswersTheChosenInstant) {
    zones::Clock clock = zones::fixed_clock(from_unix(march_2_17_05_utc));
    EXPECT_EQ(clock(), from_unix(march_2_17_05_utc));
    EXPECT_EQ(clock(), clock());
}

TEST(ZonesClock, SystemClockIsNearTheLibraryClock) {
    auto difference = zones::now() - system_clock::now();
    // The difference can have either sign, so its size is compared.
    EXPECT_LT(difference < 0ns ? -difference : difference, 5s);
}

// Unwraps a located zone for the tests below. ASSERT cannot be used in a function that returns a
// value, so a failed lookup is recorded by EXPECT and the test goes on with a zero offset instead
// of throwing.
zones::Zone zone(std::expected<zones::Zone, std::string> located) {
    EXPECT_TRUE(located) << (located ? "" : located.error());
    return located.value_or(zones::Zone::fixed(0min));
}

struct CivilCase {
    std::string_view name;
    std::string_view zone;
    std::string_view utc;
    // The date, and the time since its midnight.
    zones::DateTime civil;
};

// New York is at -05:00 in winter and -04:00 in summer, so 14:30Z in January and 13:30Z in July
// both read 09:30. Buenos Aires is at -03:00, which puts 02:00Z on 1 January at 23:00 of the year
// before.
const CivilCase civil_cases[] = {
    {"new york in winter", zones::new_york_name, "2026-01-15T14:30:00Z", {2026y / January / 15, 9h + 30min}},
    {"new york in summer", zones::new_york_name, "2026-07-01T13:30:00Z", {2026y / July / 1, 9h + 30min}},
    {"new york late close in november", zones::new_york_name, "2026-11-27T18:00:00Z", {2026y / November / 27, 13h}},
    {"buenos aires", zones::buenos_aires_name, "2026-03-02T17:05:00Z", {2026y / March / 2, 14h + 5min}},
    {"buenos aires the evening before", zones::buenos_aires_name, "2026-01-01T02:00:00Z", {2025y / December / 31, 23h}},
    {"buenos aires keeps the fraction",
     zones::buenos_aires_name,
     "2026-03-02T17:05:00.25Z",
     {2026y / March / 2, 14h + 5min + 250ms}},
};

TEST(ZonesZone, ConvertsBetweenInstantsAndWallClocks) {
    for (const auto& c : civil_cases) {
        SCOPED_TRACE(c.name);
        auto z = zone(zones::Zone::locate(c.zone));
        auto instant = zones::parse_rfc3339(c.utc).value();
        EXPECT_EQ(z.civil(instant), c.civil);
        // The way back is exact only because no row falls in a repeated hour: 06:30Z on 2026-11-01
        // reads 01:30 in New York, but would come back as 05:30Z.
        auto back = z.instant(c.civil);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, instant);
    }
}

TEST(ZonesZone, RepeatedWallClockTakesTheEarlierInstant) {
    // 01:30 happens twice in New York on 2026-11-01: first at -04:00, then at -05:00.
    auto got = zone(zones::new_york()).instant({2026y / November / 1, 1h + 30min});
    ASSERT_TRUE(got) << got.error();
    // 01:30 at -04:00 is 05:30Z; the second 01:30 would be 06:30Z.
    EXPECT_EQ(*got, zones::parse_rfc3339("2026-11-01T05:30:00Z").value());
}

TEST(ZonesZone, SkippedWallClockTakesTheInstantOfTheChange) {
    // New York jumps from 02:00 to 03:00 on 2026-03-08, at 07:00 UTC.
    auto got = zone(zones::new_york()).instant({2026y / March / 8, 2h + 30min});
    ASSERT_TRUE(got) << got.error();
    // 02:30 never shows on that clock. Neither offset is applied to it, which would give 06:30Z or
    // 07:30Z: the result is the change itself, when the clock reads 03:00.
    EXPECT_EQ(*got, zones::parse_rfc3339("2026-03-08T07:00:00Z").value());
}

// The time must be at least zero and less than 24 hours, so midnight belongs to the next date. The
// last row is a real date, refused because its year is too late.
TEST(ZonesZone, RefusesImpossibleWallClocks) {
    auto z = zone(zones::buenos_aires());
    EXPECT_FALSE(z.instant({2027y / February / 29, 12h}));
    EXPECT_FALSE(z.instant({2026y / March / 2, 24h}));
    EXPECT_FALSE(z.instant({2026y / March / 2, -1ns}));
    EXPECT_FALSE(z.instant({2262y / January / 1, 0h}));
}

TEST(ZonesZone, UnknownZoneIsAnError) {
    auto got = zones::Zone::locate("America/Atlantis");
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().find("America/Atlantis"), std::string::npos) << got.error();
}

TEST(ZonesZone, FixedOffsetHasNoDaylightSaving) {
    auto z = zones::Zone::fixed(-3h);
    for (auto utc : {"2026-01-01T02:00:00Z", "2026-07-01T02:00:00Z"}) {
        auto instant = zones::parse_rfc3339(utc).value();
        // 02:00Z less three hours is 23:00 of the day before, in January and July alike. A fixed
        // zone has no letters for its abbreviation, so %Z writes the offset.
        EXPECT_EQ(z.civil(instant).time, 23h) << utc;
        EXPECT_EQ(z.format(instant, "%z %Z"), "-0300 -03") << utc;
    }
}

struct FormatCase {
    std::string_view name, utc, pattern, text;
};

// The expected texts are three hours behind UTC, and the date follows the local day. A fraction is
// cut, not rounded: 9.999 s is written 09.
const FormatCase format_cases[] = {
    {"hour and minute", "2026-03-02T17:05:00Z", "%H:%M", "14:05"},
    {"day and month", "2026-03-02T17:05:00Z", "%d/%m", "02/03"},
    {"hour near midnight", "2026-01-01T02:00:00Z", "%H:%M", "23:00"},
    {"date of the evening before", "2026-01-01T02:00:00Z", "%d/%m", "31/12"},
    {"seconds are whole", "2026-03-02T17:05:09.999Z", "%H:%M:%S", "14:05:09"},
    {"text is copied", "2026-03-02T17:05:00Z", "a las %H h, 100%%", "a las 14 h, 100%"},
    {"year, offset and abbreviation", "2026-03-02T17:05:00Z", "%Y %z %Z", "2026 -0300 -03"},
    {"empty pattern", "2026-03-02T17:05:00Z", "", ""},
};

TEST(ZonesZone, FormatsWallClockInBuenosAires) {
    auto z = zone(zones::buenos_aires());
    for (const auto& c : format_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(z.format(zones::parse_rfc3339(c.utc).value(), c.pattern), c.text);
    }
}

// The two instants are an hour apart in UTC time of day, yet both read 16:00, because the offset
// and the abbreviation change with the season.
TEST(ZonesZone, FormatsNewYorkWithItsSeasonalOffset) {
    auto z = zone(zones::new_york());
    EXPECT_EQ(z.format(zones::parse_rfc3339("2026-07-01T20:00:00Z").value(), "%H:%M %Z"), "16:00 EDT");
    EXPECT_EQ(z.format(zones::parse_rfc3339("2026-12-01T21:00:00Z").value(), "%H:%M %Z"), "16:00 EST");
}

struct YearsCase {
    std::string_view name;
    year_month_day from;
    int years;
    year_month_day to;
};

// A 29 February that the target year lacks becomes the 28th and does not roll over to 1 March.
// 2100 is such a year, since a century is a leap year only when 400 divides it.
const YearsCase years_cases[] = {
    {"leap day back to a common year", 2028y / February / 29, -1, 2027y / February / 28},
    {"leap day to the next leap year", 2028y / February / 29, 4, 2032y / February / 29},
    {"leap day to a century without one", 2096y / February / 29, 4, 2100y / February / 28},
    {"ordinary day", 2026y / March / 2, -1, 2025y / March / 2},
    {"end of year", 2026y / December / 31, 1, 2027y / December / 31},
};

TEST(ZonesCalendar, YearArithmeticKeepsTheDayOrTakesTheMonthsLast) {
    for (const auto& c : years_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zones::add_years(c.from, c.years), c.to);
    }
}

TEST(ZonesCalendar, DayArithmeticCrossesMonthsAndYears) {
    EXPECT_EQ(zones::add_days(2026y / December / 31, 1), 2027y / January / 1);
    // The same step from 28 February lands on the 29th in 2028, a leap year, and on 1 March in
    // 2027.
    EXPECT_EQ(zones::add_days(2028y / February / 28, 1), 2028y / February / 29);
    EXPECT_EQ(zones::add_days(2027y / February / 28, 1), 2027y / March / 1);
    EXPECT_EQ(zones::add_days(2026y / March / 1, -1), 2026y / February / 28);
}

TEST(ZonesCalendar, WeekdaysOfKnownDates) {
    EXPECT_EQ(zones::weekday(2026y / January / 1), Thursday);
    EXPECT_EQ(zones::weekday(2026y / November / 27), Friday);
    EXPECT_EQ(zones::weekday(2028y / July / 4), Tuesday);
}

} // namespace
