/*
 * Finds the trading session that matters at a given instant and words it for a reader in Buenos
 * Aires. session() walks forward from the current New York date, skipping weekends and listed
 * closures, until it meets a close still ahead; that day's opening then tells whether the exchange
 * is open now. New York local times serve only to build instants, and Buenos Aires local times
 * only to word the label. The walk gives up when it leaves the years the tables cover.
 */
#include "src/market.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fmt/format.h>

namespace market {
namespace {

using namespace std::chrono;

// Full closures of the exchange, as (year, month, day).
struct Day {
    std::uint16_t year;
    std::uint8_t month;
    std::uint8_t day;
    friend bool operator==(const Day&, const Day&) = default;
};

constexpr std::array<Day, 29> holidays = {{
    {2026, 1, 1},   {2026, 1, 19},  {2026, 2, 16},  {2026, 4, 3},   {2026, 5, 25},  {2026, 6, 19},
    {2026, 7, 3},   {2026, 9, 7},   {2026, 11, 26}, {2026, 12, 25}, {2027, 1, 1},   {2027, 1, 18},
    {2027, 2, 15},  {2027, 3, 26},  {2027, 5, 31},  {2027, 6, 18},  {2027, 7, 5},   {2027, 9, 6},
    {2027, 11, 25}, {2027, 12, 24}, {2028, 1, 17},  {2028, 2, 21},  {2028, 4, 14},  {2028, 5, 29},
    {2028, 6, 19},  {2028, 7, 4},   {2028, 9, 4},   {2028, 11, 23}, {2028, 12, 25},
}};

// Sessions that close at 13:00 instead of 16:00.
constexpr std::array<Day, 5> early_closes = {{
    {2026, 11, 27},
    {2026, 12, 24},
    {2027, 11, 26},
    {2028, 7, 3},
    {2028, 11, 24},
}};

// Indexed by the weekday's C encoding, Sunday 0 to Saturday 6. The weekend entries are empty, and
// session() answers with nothing if it ever lands on one.
constexpr std::array<std::string_view, 7> weekday_words = {"", "lun", "mar", "mié", "jue", "vie", ""};

Day day_of(year_month_day date) {
    return {static_cast<std::uint16_t>(static_cast<int>(date.year())),
            static_cast<std::uint8_t>(static_cast<unsigned>(date.month())),
            static_cast<std::uint8_t>(static_cast<unsigned>(date.day()))};
}

bool trading_day(year_month_day date) {
    auto weekday = zones::weekday(date);
    if (weekday == Saturday || weekday == Sunday) return false;
    return std::ranges::find(holidays, day_of(date)) == holidays.end();
}

nanoseconds closing_time(year_month_day date) {
    bool early = std::ranges::find(early_closes, day_of(date)) != early_closes.end();
    return early ? hours{13} : hours{16};
}

// The tables have no entries outside these years, so without this bound a closure in another year
// would pass for a trading day. It also ends the walk in session().
bool in_calendar(year_month_day date) { return date.year() >= year{2026} && date.year() <= year{2028}; }

} // namespace

std::optional<Session> session(zones::Instant now) {
    auto new_york = zones::new_york();
    auto buenos_aires = zones::buenos_aires();
    if (!new_york || !buenos_aires) return std::nullopt;

    // The first trading day, from today in New York, whose close is still ahead.
    auto day = new_york->civil(now).date;
    zones::Instant open;
    zones::Instant close;
    for (;; day = zones::add_days(day, 1)) {
        if (!in_calendar(day)) return std::nullopt;
        if (!trading_day(day)) continue;
        auto closing = new_york->instant({day, closing_time(day)});
        if (!closing) return std::nullopt;
        // The close itself is already outside the session: at exactly 16:00 on an ordinary Friday
        // the walk moves on to the next trading day.
        if (now >= *closing) continue;
        auto opening = new_york->instant({day, hours{9} + minutes{30}});
        if (!opening) return std::nullopt;
        open = *opening;
        close = *closing;
        break;
    }

    const bool is_open = now >= open;
    const zones::Instant next = is_open ? close : open;
    std::string word;
    if (is_open) {
        word = "Cierra";
    } else {
        auto today = buenos_aires->civil(now).date;
        auto change_day = buenos_aires->civil(next).date;
        // Both dates are taken in Buenos Aires, so "hoy" and "mañana" follow the reader's calendar
        // and not New York's.
        if (change_day == today) {
            word = "Abre hoy";
        } else if (change_day == zones::add_days(today, 1)) {
            word = "Abre mañana";
        } else {
            auto name = weekday_words[zones::weekday(change_day).c_encoding()];
            if (name.empty()) return std::nullopt;
            word = fmt::format("Abre {}", name);
        }
    }
    return Session{fmt::format("{} {}", word, buenos_aires->format(next, "%H:%M")), next, is_open};
}

} // namespace market
