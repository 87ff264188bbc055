// Instants, civil dates and the time zones the app shows, over the system's time-zone
// database (/usr/share/zoneinfo; nothing is ever downloaded). Every function is safe to
// call from any thread: the database is loaded once and only read afterwards.
#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace date {
class time_zone;
}

namespace zones {

// A point on the UTC time line, nanoseconds since the Unix epoch (years 1678 to 2261).
using Instant = std::chrono::sys_time<std::chrono::nanoseconds>;

// Where "now" comes from: the system clock in the app, a chosen instant in tests.
using Clock = std::function<Instant()>;
Instant now();
Clock fixed_clock(Instant);

// Whole seconds since the epoch, rounded down (so 1.5 s before the epoch is -2).
std::int64_t unix_seconds(Instant);
Instant from_unix(std::int64_t seconds, std::int64_t nanoseconds = 0);

// RFC 3339 date-times with an offset: "2026-03-02T17:05:00Z", "2026-03-02T14:05:00-03:00",
// up to nine fraction digits. 'T' may also be 't' or a space, and 'Z' may be 'z'; a leap
// second (:60) reads as :59.
std::expected<Instant, std::string> parse_rfc3339(std::string_view);
// UTC with a trailing "Z"; fraction digits only when the fraction is not zero, trailing
// zeros dropped ("2026-03-02T17:05:00.25Z").
std::string rfc3339(Instant);

// A wall-clock reading in some zone.
struct DateTime {
    std::chrono::year_month_day date;
    std::chrono::nanoseconds time{0}; // since local midnight, below 24 h
    friend bool operator==(const DateTime&, const DateTime&) = default;
};

// An IANA zone of the system database, or a fixed offset without daylight saving.
class Zone {
public:
    static std::expected<Zone, std::string> locate(std::string_view name);
    static Zone fixed(std::chrono::minutes offset_from_utc);

    DateTime civil(Instant) const;
    // A wall-clock time that occurs twice (clocks turned back) gives the earlier
    // instant; one skipped by clocks turned forward gives the instant of the change.
    // Errors: an invalid date or time of day, or a year outside 1678 to 2261.
    std::expected<Instant, std::string> instant(const DateTime&) const;
    // strftime-style conversions of the wall-clock time, to the whole second: %H hour
    // 00-23, %M minute, %S second, %d day, %m month, %Y year, %a/%b English names, %z
    // offset, %Z abbreviation, %% a percent sign; other characters are copied.
    std::string format(Instant, std::string_view pattern) const;

private:
    const date::time_zone* m_zone = nullptr; // null: the fixed offset
    std::chrono::minutes m_offset{0};
};

constexpr std::string_view new_york_name = "America/New_York";
constexpr std::string_view buenos_aires_name = "America/Argentina/Buenos_Aires";
std::expected<Zone, std::string> new_york();
std::expected<Zone, std::string> buenos_aires();

// Civil calendar arithmetic (proleptic Gregorian).
std::chrono::weekday weekday(std::chrono::year_month_day);
std::chrono::year_month_day add_days(std::chrono::year_month_day, int days);
// Keeps month and day; a day the target month lacks becomes its last day
// (29 February 2028 minus one year is 28 February 2027).
std::chrono::year_month_day add_years(std::chrono::year_month_day, int years);

} // namespace zones
