/*
 * Checks the trading session that market::session reports for a given instant: whether the
 * exchange is open, when that next changes, and the Spanish label that says so in Buenos Aires
 * time. A table of UTC instants covers the edges of a session, weekends, clock changes, early
 * closes and both ends of the calendar. A second test walks a list of holidays and checks that
 * none of them has a session. Both turn their texts into instants through one helper.
 */
#include "src/market.h"

#include <gtest/gtest.h>
#include <optional>
#include <string_view>

namespace {

// A text that does not parse records a failure and gives a default instant. The check is EXPECT
// because the fatal ASSERT macros cannot be used in a function that returns a value.
zones::Instant at(std::string_view rfc3339) {
    auto instant = zones::parse_rfc3339(rfc3339);
    EXPECT_TRUE(instant.has_value()) << rfc3339;
    return instant.value_or(zones::Instant{});
}

// One instant and the answer expected for it. The label is local to Buenos Aires while the other
// times are UTC: the 9:30 opening in New York is 13:30 UTC in July, shown as 10:30, and 14:30 UTC
// in January, shown as 11:30.
struct SessionCase {
    std::string_view name;
    std::string_view now;                  // UTC
    std::optional<std::string_view> label; // nullopt: no answer
    // This and the next field have defaults so that rows without an answer can leave them out;
    // they are not read for those rows.
    bool open = false;
    std::string_view next = ""; // UTC instant of the next change
};

// New York is UTC-4 in daylight time (mid-March to early November 2026) and UTC-5
// otherwise; Buenos Aires is UTC-3 all year.
constexpr SessionCase session_cases[] = {
    {"opening instant counts as open", "2026-07-15T13:30:00Z", "Cierra 17:00", true, "2026-07-15T20:00:00Z"},
    {"one second before the opening", "2026-07-15T13:29:59Z", "Abre hoy 10:30", false, "2026-07-15T13:30:00Z"},
    {"closing instant counts as closed", "2026-07-15T20:00:00Z", "Abre mañana 10:30", false, "2026-07-16T13:30:00Z"},
    {"last second of the session", "2026-07-15T19:59:59Z", "Cierra 17:00", true, "2026-07-15T20:00:00Z"},
    {"before the opening in standard time", "2026-01-14T14:00:00Z", "Abre hoy 11:30", false, "2026-01-14T14:30:00Z"},
    {"friday after the close", "2026-07-17T21:00:00Z", "Abre lun 10:30", false, "2026-07-20T13:30:00Z"},
    {"sunday in buenos aires", "2026-07-19T15:00:00Z", "Abre mañana 10:30", false, "2026-07-20T13:30:00Z"},
    {"new york evening is already the next day in buenos aires", "2026-07-17T03:30:00Z", "Abre hoy 10:30", false,
     "2026-07-17T13:30:00Z"},
    {"friday before clocks go forward", "2026-03-06T21:30:00Z", "Abre lun 10:30", false, "2026-03-09T13:30:00Z"},
    {"thursday before clocks go forward", "2026-03-05T14:00:00Z", "Abre hoy 11:30", false, "2026-03-05T14:30:00Z"},
    {"friday before clocks go back", "2026-10-30T20:30:00Z", "Abre lun 11:30", false, "2026-11-02T14:30:00Z"},
    {"early close: open until 13:00", "2026-11-27T14:30:00Z", "Cierra 15:00", true, "2026-11-27T18:00:00Z"},
    {"early close: closed from 13:00", "2026-11-27T18:00:00Z", "Abre lun 11:30", false, "2026-11-30T14:30:00Z"},
    {"holiday thursday skipped", "2026-11-25T21:30:00Z", "Abre vie 11:30", false, "2026-11-27T14:30:00Z"},
    {"christmas eve closes early, christmas skipped", "2026-12-24T18:00:00Z", "Abre lun 11:30", false,
     "2026-12-28T14:30:00Z"},
    {"new year's day skipped into the next year", "2026-12-31T21:30:00Z", "Abre lun 11:30", false,
     "2027-01-04T14:30:00Z"},
    {"good friday 2027 skipped", "2027-03-25T20:30:00Z", "Abre lun 10:30", false, "2027-03-29T13:30:00Z"},
    {"early close on 3 july 2028", "2028-07-03T16:59:59Z", "Cierra 14:00", true, "2028-07-03T17:00:00Z"},
    {"last session of the calendar", "2028-12-29T20:59:59Z", "Cierra 18:00", true, "2028-12-29T21:00:00Z"},
    {"after the last session of the calendar", "2028-12-29T21:00:00Z", std::nullopt},
    {"before the calendar", "2025-12-31T12:00:00Z", std::nullopt},
    {"first day of the calendar is a holiday", "2026-01-01T05:00:00Z", "Abre mañana 11:30", false,
     "2026-01-02T14:30:00Z"},
};

TEST(MarketSession, LabelsOpeningsAndClosingsInBuenosAiresTime) {
    for (const auto& c : session_cases) {
        SCOPED_TRACE(c.name);
        auto session = market::session(at(c.now));
        // Fatal, because the lines below dereference both sides. When both are empty the case has
        // passed and the loop moves on.
        ASSERT_EQ(session.has_value(), c.label.has_value());
        if (!session) continue;
        EXPECT_EQ(session->label, *c.label);
        EXPECT_EQ(session->open, c.open);
        EXPECT_EQ(session->next, at(c.next));
    }
}

TEST(MarketSession, EveryHolidayOf2026To2028IsSkipped) {
    // At 10:00 New York time on each holiday the exchange is closed and names a later day.
    constexpr std::string_view holidays[] = {
        "2026-01-01", "2026-01-19", "2026-02-16", "2026-04-03", "2026-05-25", "2026-06-19", "2026-07-03", "2026-09-07",
        "2026-11-26", "2026-12-25", "2027-01-01", "2027-01-18", "2027-02-15", "2027-03-26", "2027-05-31", "2027-06-18",
        "2027-07-05", "2027-09-06", "2027-11-25", "2027-12-24", "2028-01-17", "2028-02-21", "2028-04-14", "2028-05-29",
        "2028-06-19", "2028-07-04", "2028-09-04", "2028-11-23", "2028-12-25",
    };
    auto new_york = zones::new_york();
    ASSERT_TRUE(new_york.has_value());
    for (auto day : holidays) {
        SCOPED_TRACE(day);
        // 16:00 UTC is 11:00 or 12:00 in New York, so the civil date there is the holiday itself.
        // The time is then set to 10:00, inside normal trading hours, where only the holiday can
        // explain a closed exchange.
        auto ten =
            new_york->instant({new_york->civil(at(std::string(day) + "T16:00:00Z")).date, std::chrono::hours{10}});
        ASSERT_TRUE(ten.has_value());
        auto session = market::session(*ten);
        ASSERT_TRUE(session.has_value());
        EXPECT_FALSE(session->open);
        // Twelve hours after 10:00 is 22:00 the same day, which rules out any opening on the
        // holiday, while an opening at 9:30 the next morning, 23.5 hours later, still passes.
        EXPECT_GT(session->next, *ten + std::chrono::hours{12});
    }
}

} // namespace
