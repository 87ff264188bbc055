/*
 * Converts between instants, which are nanosecond counts in UTC, and the texts and wall clocks
 * people read. Parsing walks a Reader over the text field by field, checks the date and time, then
 * subtracts the offset to reach UTC. A Zone holds either a database zone or a fixed offset, and
 * its conversions branch on which one is set. Failures that are reported come back as an error
 * string in std::expected, with exceptions from the zone library caught where a zone is located
 * and where a wall clock is turned into an instant.
 */
#include "platform/zones/zones.h"

#include <date/tz.h>
#include <fmt/format.h>

#include <exception>
#include <locale>
#include <sstream>

namespace zones {

namespace {

using namespace std::chrono;

// The civil years whose every instant, at any offset, fits in Instant's 64-bit nanoseconds.
constexpr int first_year = 1678;
// 64-bit nanoseconds around 1970 run from September 1677 to April 2262, so keeping to whole years
// inside that leaves months to spare for an offset of under a day.
constexpr int last_year = 2261;

bool in_range(const year_month_day& date) {
    return date.ok() && date.year() >= year{first_year} && date.year() <= year{last_year};
}

// Reads the fixed-width fields of an RFC 3339 text from left to right.
struct Reader {
    std::string_view text;
    std::size_t at = 0;

    // Takes exactly width ASCII digits, with no sign or spaces. The position moves only on
    // success, though value may already be overwritten on failure.
    bool number(int width, int& value) {
        // The unsigned subtraction cannot wrap, because the position advances only past characters
        // known to exist.
        if (text.size() - at < static_cast<std::size_t>(width)) return false;
        value = 0;
        for (int i = 0; i < width; ++i) {
            char c = text[at + i];
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        at += width;
        return true;
    }
    // Consumes one character if it is any of the choices; it does not match them as a sequence.
    bool literal(std::string_view choices) {
        if (at >= text.size() || choices.find(text[at]) == std::string_view::npos) return false;
        ++at;
        return true;
    }
    char peek() const { return at < text.size() ? text[at] : '\0'; }
};

std::unexpected<std::string> invalid(std::string_view text, std::string_view why) {
    constexpr std::size_t shown = 64;
    return std::unexpected(fmt::format("invalid RFC 3339 timestamp \"{}\": {}", text.substr(0, shown), why));
}

// Nanoseconds from up to nine fraction digits after the decimal point.
bool read_fraction(Reader& reader, nanoseconds& value) {
    long long count = 0;
    int digits = 0;
    while (reader.peek() >= '0' && reader.peek() <= '9') {
        if (++digits > 9) return false;
        count = count * 10 + (reader.peek() - '0');
        ++reader.at;
    }
    if (digits == 0) return false;
    // Scales to nine digits by position: ".25" reads as 25 with two digits, and seven
    // multiplications make it 250,000,000 ns.
    for (int i = digits; i < 9; ++i) count *= 10;
    value = nanoseconds{count};
    return true;
}

// "Z" or "z" is UTC; otherwise a signed "HH:MM".
bool read_offset(Reader& reader, minutes& value) {
    if (reader.literal("Zz")) {
        value = minutes{0};
        return true;
    }
    // The sign is noted before literal() consumes it, and applied after hours and minutes are
    // joined, so "-05:30" becomes -330 minutes rather than -270.
    bool negative = reader.peek() == '-';
    if (!reader.literal("+-")) return false;
    int hour = 0, minute = 0;
    if (!reader.number(2, hour) || !reader.literal(":") || !reader.number(2, minute)) return false;
    if (hour > 23 || minute > 59) return false;
    value = hours{hour} + minutes{minute};
    if (negative) value = -value;
    return true;
}

// A fixed offset's abbreviation in the database's own style: "-03", "+0530".
std::string offset_abbreviation(minutes offset) {
    // Splitting the magnitude keeps the sign out of both parts: -330 minutes gives 5 and 30,
    // printed as "-0530".
    auto magnitude = offset < minutes{0} ? -offset : offset;
    auto sign = offset < minutes{0} ? '-' : '+';
    auto whole_hours = magnitude.count() / 60, rest = magnitude.count() % 60;
    if (rest == 0) return fmt::format("{}{:02}", sign, whole_hours);
    return fmt::format("{}{:02}{:02}", sign, whole_hours, rest);
}

} // namespace

Instant now() { return time_point_cast<nanoseconds>(system_clock::now()); }

Clock fixed_clock(Instant instant) {
    return [instant] { return instant; };
}

// Rounds towards the past, also before 1970: one nanosecond before the epoch is second -1, not 0.
std::int64_t unix_seconds(Instant instant) { return floor<seconds>(instant).time_since_epoch().count(); }

// The parts are simply added, so nanos may be negative or exceed a second; the sum must fit
// Instant.
Instant from_unix(std::int64_t whole_seconds, std::int64_t nanos) {
    return Instant{seconds{whole_seconds} + nanoseconds{nanos}};
}

std::expected<Instant, std::string> parse_rfc3339(std::string_view text) {
    Reader reader{text};
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!reader.number(4, y) || !reader.literal("-") || !reader.number(2, mo) || !reader.literal("-") ||
        !reader.number(2, d))
        return invalid(text, "expected a date YYYY-MM-DD");
    if (!reader.literal("Tt ")) return invalid(text, "expected 'T' between date and time");
    if (!reader.number(2, h) || !reader.literal(":") || !reader.number(2, mi) || !reader.literal(":") ||
        !reader.number(2, s))
        return invalid(text, "expected a time HH:MM:SS");
    nanoseconds fraction_part{0};
    // Without a point the fraction stays zero; once a point is consumed, at least one digit must
    // follow.
    if (reader.literal(".") && !read_fraction(reader, fraction_part))
        return invalid(text, "expected one to nine fraction digits");
    minutes offset_part{0};
    if (!read_offset(reader, offset_part)) return invalid(text, "expected 'Z' or an offset +HH:MM");
    if (reader.at != text.size()) return invalid(text, "unexpected text after the offset");

    year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    if (!date.ok()) return invalid(text, "no such date");
    if (!in_range(date)) return invalid(text, "year out of range");
    if (h > 23 || mi > 59 || s > 60) return invalid(text, "no such time of day");
    // Any fraction is kept, so 23:59:60.5 becomes 23:59:59.5.
    if (s == 60) s = 59; // a leap second: the clock holds at the last ordinary second

    // The fields are local to the given offset, so it is subtracted: 12:00 at +02:00 is 10:00 UTC.
    // Starting from Instant keeps the whole sum in nanoseconds.
    return Instant{sys_days{date}} + hours{h} + minutes{mi} + seconds{s} + fraction_part - offset_part;
}

std::string rfc3339(Instant instant) {
    // Flooring keeps the time of day non-negative for instants before 1970 too.
    auto midnight = floor<days>(instant);
    year_month_day date{midnight};
    hh_mm_ss<nanoseconds> time{instant - midnight};
    auto text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                            static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                            time.hours().count(), time.minutes().count(), time.seconds().count());
    if (auto nanos = time.subseconds().count(); nanos != 0) {
        auto digits = fmt::format("{:09}", nanos);
        // Drops trailing zeros, so 250,000,000 ns prints as ".25"; a nonzero digit is certain to
        // remain because zero was excluded above.
        digits.erase(digits.find_last_not_of('0') + 1);
        text += '.';
        text += digits;
    }
    text += 'Z';
    return text;
}

std::expected<Zone, std::string> Zone::locate(std::string_view name) {
    try {
        Zone zone;
        zone.m_zone = date::locate_zone(name);
        // The zone's file is read on first use; doing it here keeps later calls from failing.
        (void)zone.m_zone->get_info(date::sys_seconds{});
        return zone;
    } catch (const std::exception& error) {
        return std::unexpected(fmt::format("time zone {} unavailable: {}", name, error.what()));
    }
}

// Leaves m_zone unset, which is how the other methods know to use m_offset.
Zone Zone::fixed(minutes offset_from_utc) {
    Zone zone;
    zone.m_offset = offset_from_utc;
    return zone;
}

DateTime Zone::civil(Instant instant) const {
    // A database zone's offset depends on the instant, so it is looked up for each call.
    auto offset = m_zone ? nanoseconds{m_zone->get_info(floor<seconds>(instant)).offset} : nanoseconds{m_offset};
    auto local = instant + offset; // the wall clock, counted as if it were UTC
    // The date comes from the shifted time: at -03:00, 01:00 UTC falls on the previous day at
    // 22:00.
    auto midnight = floor<days>(local);
    return DateTime{year_month_day{midnight}, local - midnight};
}

// The reverse of civil(), except that a wall clock repeated when clocks go back has two instants
// and only one can be returned.
std::expected<Instant, std::string> Zone::instant(const DateTime& wall_clock) const {
    if (!wall_clock.date.ok()) return std::unexpected("invalid civil date");
    if (!in_range(wall_clock.date)) return std::unexpected("civil date out of range");
    if (wall_clock.time < nanoseconds{0} || wall_clock.time >= days{1}) return std::unexpected("invalid time of day");
    auto wall = sys_days{wall_clock.date}.time_since_epoch() + wall_clock.time;
    if (!m_zone) return Instant{wall - m_offset};
    try {
        // A repeated time takes the first occurrence: 01:30 on New York's autumn change is 05:30
        // UTC, not 06:30. A time skipped in spring yields the instant of the change itself.
        return m_zone->to_sys(date::local_time<nanoseconds>{wall}, date::choose::earliest);
    } catch (const std::exception& error) {
        return std::unexpected(fmt::format("time zone conversion failed: {}", error.what()));
    }
}

std::string Zone::format(Instant instant, std::string_view pattern) const {
    // Patterns see whole seconds only; the fraction is dropped towards the past.
    auto second = floor<seconds>(instant);
    seconds offset = m_offset;
    std::string abbreviation;
    if (m_zone) {
        auto info = m_zone->get_info(second);
        offset = info.offset;
        abbreviation = info.abbrev;
    } else {
        abbreviation = offset_abbreviation(m_offset);
    }
    std::ostringstream out;
    // Keeps month and day names independent of the process's global locale.
    out.imbue(std::locale::classic());
    // The copy supplies the terminating null that a string_view need not have. The abbreviation
    // and offset feed %Z and %z, which a local time alone cannot answer.
    date::to_stream(out, std::string(pattern).c_str(), date::local_seconds{second.time_since_epoch() + offset},
                    &abbreviation, &offset);
    return std::move(out).str();
}

std::expected<Zone, std::string> new_york() { return Zone::locate(new_york_name); }

std::expected<Zone, std::string> buenos_aires() { return Zone::locate(buenos_aires_name); }

std::chrono::weekday weekday(year_month_day date) { return std::chrono::weekday{sys_days{date}}; }

// Counting in days carries across months and years, and a negative count goes back: 31 January
// plus 1 is 1 February.
year_month_day add_days(year_month_day date, int count) { return year_month_day{sys_days{date} + days{count}}; }

year_month_day add_years(year_month_day date, int count) {
    year_month_day moved{date.year() + years{count}, date.month(), date.day()};
    if (moved.ok()) return moved;
    // For a valid input only 29 February gets here: 2024-02-29 plus one year becomes 2025-02-28.
    return year_month_day{year_month_day_last{moved.year(), month_day_last{moved.month()}}};
}

} // namespace zones
