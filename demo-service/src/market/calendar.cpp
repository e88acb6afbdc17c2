/*
 * Converts between civil dates and day counts since 1970-01-01, maps UTC instants to US Eastern
 * wall time through the tz database, and derives the exchange's weekday closures and early closes
 * for any year from fixed rules plus a list of one-off closings. Eastern lookups go through a zone
 * loaded once on first use; when its zone file's transitions end, later instants are folded back
 * by whole 28-year cycles. Trading-day questions are answered from a table built once for
 * 1990–2100 from closures_in_year, and are computed day by day outside it. session_clock and
 * market_calendar combine an instant's Eastern time with these rules into the session state and
 * the calendar document.
 */
#include "market/calendar.hpp"

#include <date/tz.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace selmora::demo::market {
namespace {

// Rounds the quotient toward negative infinity, where C++ '/' truncates toward zero: floor_div(-1,
// 7) is -1 but -1 / 7 is 0. Dates before 1970 and instants before the Unix epoch need this to land
// on the right day. b must be nonzero.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// offset is how many days after the 1st the first wanted weekday falls. Third Monday of January
// 2024: the 1st is a Monday, so offset is 0 and the result is the 1st + 14, the 15th. n is not
// checked, so a large n runs into the next month.
DayNumber nth_weekday(int year, int month, int wanted_weekday, int n) {
    const DayNumber first = day_number(year, month, 1);
    const int offset = (wanted_weekday - weekday(first) + 7) % 7;
    return first + offset + 7 * (n - 1);
}

// Steps back from the month's last day by how far its weekday is past the wanted one. May 2024
// ends on Friday the 31st (weekday 5); (5 - 1 + 7) % 7 = 4, giving Monday the 27th.
DayNumber last_weekday(int year, int month, int wanted_weekday) {
    const DayNumber next_month = month == 12 ? day_number(year + 1, 1, 1) : day_number(year, month + 1, 1);
    const DayNumber last = next_month - 1;
    return last - (weekday(last) - wanted_weekday + 7) % 7;
}

// Anonymous Gregorian computus.
DayNumber easter_sunday(int year) {
    // Traced for 2024: a = 10, h = 4, l = 5, m = 0, so h + l + 114 = 123 gives month 123 / 31 = 3
    // and day 123 % 31 + 1 = 31, March 31; Good Friday is then March 29.
    const int a = year % 19, b = year / 100, c = year % 100, d = b / 4, e = b % 4;
    const int f = (b + 8) / 25, g = (b - f + 1) / 3;
    const int h = (19 * a + b - d - g + 15) % 30;
    const int i = c / 4, k = c % 4;
    const int l = (32 + 2 * e + 2 * i - h - k) % 7;
    const int m = (a + 11 * h + 22 * l) / 451;
    const int month = (h + l - 7 * m + 114) / 31;
    const int day = (h + l - 7 * m + 114) % 31 + 1;
    return day_number(year, month, day);
}

// Numbered as weekday() returns them, 0 = Sunday.
constexpr int sunday = 0, monday = 1, thursday = 4, friday = 5, saturday = 6;

// Fixed-date holidays move to Friday when on a Saturday and to Monday when on a Sunday.
void add_observed(std::vector<Closure>& out, DayNumber actual, const char* name) {
    // Only a moved holiday gets the "(observed)" suffix. A Saturday July 4 or December 25 moves to
    // a Friday in the same year, so every date this adds stays inside `actual`'s year.
    const int wd = weekday(actual);
    if (wd == saturday)
        out.push_back({actual - 1, std::string(name) + " (observed)"});
    else if (wd == sunday)
        out.push_back({actual + 1, std::string(name) + " (observed)"});
    else
        out.push_back({actual, name});
}

// day_number is an ordinary function, so the table keeps plain year, month and day fields and
// converts them when a year is asked for.
struct SpecialClosing {
    int year, month, day;
    const char* name;
};

// Closings the exchange announced outside its holiday rules.
constexpr std::array special_closings{
    SpecialClosing{2001, 9, 11, "Closed after the September 11 attacks"},
    SpecialClosing{2001, 9, 12, "Closed after the September 11 attacks"},
    SpecialClosing{2001, 9, 13, "Closed after the September 11 attacks"},
    SpecialClosing{2001, 9, 14, "Closed after the September 11 attacks"},
    SpecialClosing{2004, 6, 11, "National Day of Mourning for President Ronald Reagan"},
    SpecialClosing{2007, 1, 2, "National Day of Mourning for President Gerald Ford"},
    SpecialClosing{2012, 10, 29, "Closed for Hurricane Sandy"},
    SpecialClosing{2012, 10, 30, "Closed for Hurricane Sandy"},
    SpecialClosing{2018, 12, 5, "National Day of Mourning for President George H. W. Bush"},
    SpecialClosing{2025, 1, 9, "National Day of Mourning for President Jimmy Carter"},
};

// Minutes after midnight to "HH:MM": 570 gives "09:30". Eight bytes hold five characters and the
// terminator.
std::string clock_text(int minute) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d", minute / 60, minute % 60);
    return buffer;
}

} // namespace

// Howard Hinnant's days_from_civil / civil_from_days.
DayNumber day_number(int year, int month, int day) {
    // Counts years from March 1 so the leap day is the last day of its year; mp numbers months
    // from March (March 0 … February 11) and (153 * mp + 2) / 5 gives the days before each. Traced
    // for 1970-01-01: y = 1969, era = 4, yoe = 369, doy = 306, doe = 135080, and 4 * 146097 +
    // 135080 - 719468 = 0.
    const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
    const std::int64_t era = floor_div(y, 400);
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = (month + 9) % 12;
    const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

CivilDate civil_date(DayNumber z) {
    // The inverse of day_number: shifts day 0 to 0000-03-01, splits off 400-year eras of 146097
    // days, then undoes the leap-day corrections to get the year of era; January and February
    // belong to the March-based year before, hence the + 1 for them.
    z += 719468;
    const std::int64_t era = floor_div(z, 146097);
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
    return {year, month, day};
}

int weekday(DayNumber day) {
    // Day 0 was a Thursday, so day % 7 + 4 gives the weekday; adding 11 instead keeps the sum
    // nonnegative when day % 7 is negative: day -1 gives (-1 + 11) % 7 = 3, Wednesday.
    return static_cast<int>(((day % 7) + 11) % 7);
}

std::string format_date(DayNumber day) {
    const CivilDate c = civil_date(day);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", c.year, c.month, c.day);
    return buffer;
}

namespace {

constexpr std::int64_t seconds_per_day = 86400;
// Within 1901–2099 the calendar repeats every 28 years: the same dates fall on the same weekdays.
constexpr std::int64_t calendar_cycle_seconds = (28 * 365 + 7) * seconds_per_day;

// zone points into the tz database's own storage; null only before loading succeeds.
struct EasternZone {
    const date::time_zone* zone = nullptr;
    // Zone files list transitions up to 2037 and leave later years to a rule the date library
    // does not read. Instants from here on are answered from 28 years earlier.
    std::int64_t table_end = std::numeric_limits<std::int64_t>::max();
};

int utc_year(date::sys_seconds instant) {
    return civil_date(floor_div(instant.time_since_epoch().count(), seconds_per_day)).year;
}

// locate_zone throws when the database or the zone is missing; that is rethrown as
// std::runtime_error naming the zone, as calendar.hpp promises. get_info on a far-future instant
// returns the last interval in the table, so last.begin is the last listed transition.
EasternZone load_eastern_zone() {
    EasternZone out;
    try {
        out.zone = date::locate_zone(exchange_time_zone);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("the tz database has no usable ") + exchange_time_zone + ": " +
                                 e.what());
    }
    // The table's last transition and the one before it: both in one year means the zone still
    // switches every year and the table simply stops there.
    const date::sys_seconds far_future{std::chrono::seconds(day_number(3000, 1, 1) * seconds_per_day)};
    const date::sys_info last = out.zone->get_info(far_future);
    const date::sys_info previous = out.zone->get_info(last.begin - std::chrono::seconds(1));
    const int last_year = utc_year(last.begin);
    if (last.save == std::chrono::minutes(0) && previous.save != std::chrono::minutes(0) &&
        utc_year(previous.begin) == last_year) {
        // A "slim" zone file stops at the year the current rule started; 28 years back from
        // there would land on an older rule.
        if (last_year < 2037)
            throw std::runtime_error(std::string("the tz database's ") + exchange_time_zone +
                                     " lists transitions only up to " + std::to_string(last_year) +
                                     "; the calendar needs the full (\"fat\") zone files");
        // Folding starts at the January 1 after that last transition: a table ending in 2037 gives
        // 2038-01-01, and later instants are read from 2010 onward.
        out.table_end = day_number(last_year + 1, 1, 1) * seconds_per_day;
    }
    return out;
}

const EasternZone& eastern_zone() {
    // A function-local static is initialised once even with concurrent callers; if loading throws,
    // the next call tries again.
    static const EasternZone zone = load_eastern_zone();
    return zone;
}

// The same moment of the calendar year moved back into the zone's table.
std::int64_t within_table(std::int64_t seconds, const EasternZone& z) {
    // Enough whole cycles are subtracted to land strictly before table_end: an instant exactly at
    // table_end moves back one cycle. Weekdays and calendar dates are kept, so the daylight-saving
    // switch falls on the same date as in the year it stands for.
    if (seconds < z.table_end)
        return seconds;
    return seconds - ((seconds - z.table_end) / calendar_cycle_seconds + 1) * calendar_cycle_seconds;
}

date::sys_info eastern_info(std::int64_t unix_seconds) {
    const EasternZone& z = eastern_zone();
    return z.zone->get_info(date::sys_seconds{std::chrono::seconds(within_table(unix_seconds, z))});
}

} // namespace

bool eastern_daylight_time(std::int64_t unix_seconds) {
    // A nonzero save means daylight time is in force.
    return eastern_info(unix_seconds).save != std::chrono::minutes(0);
}

EasternTime to_eastern(std::chrono::system_clock::time_point now) {
    const std::int64_t unix_seconds =
        std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
    // offset is the zone's UTC offset in seconds, negative here: -18000 in winter.
    const std::int64_t offset = eastern_info(unix_seconds).offset.count();
    EasternTime out;
    out.utc_offset_minutes = static_cast<int>(offset / 60);
    const std::int64_t local = unix_seconds + offset;
    // floor_div keeps second in [0, 86400): an instant at 03:00 UTC under EST is local 22:00, so
    // day is the day before and second is 79200.
    out.day = floor_div(local, seconds_per_day);
    out.second = local - out.day * seconds_per_day;
    return out;
}

std::chrono::system_clock::time_point eastern_to_utc(DayNumber day, int minute) {
    const std::int64_t local = day * seconds_per_day + static_cast<std::int64_t>(minute) * 60;
    const EasternZone& z = eastern_zone();
    // `first` is the offset before a skipped hour and the earlier of a repeated one.
    const date::local_info info =
        z.zone->get_info(date::local_seconds{std::chrono::seconds(within_table(local, z))});
    // Wall time minus the offset gives UTC: 16:00 on a winter day is local + 18000 s, 21:00 UTC.
    return std::chrono::system_clock::time_point(std::chrono::seconds(local - info.first.offset.count()));
}

// Entries are pushed in rule order, and observed and special dates can fall out of that order,
// hence the sort at the end. A Saturday New Year's Day yields no entry at all, and before 1998
// there is no King Day entry.
std::vector<Closure> closures_in_year(int year) {
    std::vector<Closure> out;
    out.reserve(16);
    // New Year's Day on a Saturday is not moved to the Friday before (that Friday ends a fiscal year).
    const DayNumber new_year = day_number(year, 1, 1);
    if (weekday(new_year) == sunday)
        out.push_back({new_year + 1, "New Year's Day (observed)"});
    else if (weekday(new_year) != saturday)
        out.push_back({new_year, "New Year's Day"});
    if (year >= 1998)
        out.push_back({nth_weekday(year, 1, monday, 3), "Martin Luther King, Jr. Day"});
    out.push_back({nth_weekday(year, 2, monday, 3), "Washington's Birthday"});
    out.push_back({easter_sunday(year) - 2, "Good Friday"});
    out.push_back({last_weekday(year, 5, monday), "Memorial Day"});
    if (year >= 2022)
        add_observed(out, day_number(year, 6, 19), "Juneteenth National Independence Day");
    add_observed(out, day_number(year, 7, 4), "Independence Day");
    out.push_back({nth_weekday(year, 9, monday, 1), "Labor Day"});
    out.push_back({nth_weekday(year, 11, thursday, 4), "Thanksgiving Day"});
    add_observed(out, day_number(year, 12, 25), "Christmas Day");
    for (const SpecialClosing& s : special_closings)
        if (s.year == year)
            out.push_back({day_number(s.year, s.month, s.day), s.name});
    std::sort(out.begin(), out.end(), [](const Closure& a, const Closure& b) { return a.day < b.day; });
    return out;
}

// Weekends never report a name. The whole year's list is rebuilt on every call.
std::optional<std::string> holiday_name(DayNumber day) {
    const int wd = weekday(day);
    if (wd == saturday || wd == sunday)
        return std::nullopt;
    for (Closure& c : closures_in_year(civil_date(day).year))
        if (c.day == day)
            return std::move(c.name);
    return std::nullopt;
}

namespace {

bool compute_trading_day(DayNumber day) {
    const int wd = weekday(day);
    return wd != saturday && wd != sunday && !holiday_name(day);
}

// The bar generator asks about every day since its epoch, once per instrument: answer from a
// table built once for the years any clock of this service will see.
constexpr int table_first_year = 1990, table_last_year = 2100;

// One entry per day from 1990-01-01 through 2100-12-31, indexed by day - first: weekdays start
// true, then each closure clears its day. Every closure date stays in its own year, so the index
// is always in range.
const std::vector<bool>& trading_day_table() {
    static const std::vector<bool> table = [] {
        const DayNumber first = day_number(table_first_year, 1, 1),
                        last = day_number(table_last_year, 12, 31);
        std::vector<bool> out(static_cast<std::size_t>(last - first + 1));
        for (DayNumber d = first; d <= last; ++d)
            out[static_cast<std::size_t>(d - first)] = weekday(d) != saturday && weekday(d) != sunday;
        for (int year = table_first_year; year <= table_last_year; ++year)
            for (const Closure& c : closures_in_year(year))
                out[static_cast<std::size_t>(c.day - first)] = false;
        return out;
    }();
    return table;
}

} // namespace

bool is_trading_day(DayNumber day) {
    static const DayNumber first = day_number(table_first_year, 1, 1);
    const auto& table = trading_day_table();
    // Days outside the table are computed on each call.
    if (day >= first && day - first < static_cast<DayNumber>(table.size()))
        return table[static_cast<std::size_t>(day - first)];
    return compute_trading_day(day);
}

// The trading-day check comes first, so a July 3 that is itself the observed Independence Day (a
// Friday before a Saturday July 4) is not an early close.
bool is_early_close(DayNumber day) {
    if (!is_trading_day(day))
        return false;
    const CivilDate c = civil_date(day);
    if (c.month == 7 && c.day == 3)
        return true; // the eve of Independence Day, when it is itself a trading weekday
    if (c.month == 12 && c.day == 24)
        return true;
    return c.month == 11 && day == nth_weekday(c.year, 11, thursday, 4) + 1;
}

int close_minute(DayNumber day) {
    return is_early_close(day) ? early_close_minute : regular_close_minute;
}

// Ends because weekdays recur and a year's closures never cover a whole week.
DayNumber next_trading_day_after(DayNumber day) {
    do
        ++day;
    while (!is_trading_day(day));
    return day;
}

DayNumber previous_trading_day_before(DayNumber day) {
    do
        --day;
    while (!is_trading_day(day));
    return day;
}

// A closed day returns with session_minutes and minute_into_session left at 0. On a regular day
// the session is 960 - 570 = 390 minutes, and at 10:00 (36000 s) minute_into_session is (36000 -
// 34200) / 60 = 30; before the open the value is clamped up to 0, after the close down to 390.
SessionClock session_clock(std::chrono::system_clock::time_point now) {
    const EasternTime et = to_eastern(now);
    SessionClock out;
    out.today = et.day;
    out.trading_day = is_trading_day(et.day);
    if (!out.trading_day) {
        out.closed_for_today = true;
        return out;
    }
    const int close = close_minute(et.day);
    out.session_minutes = close - session_open_minute;
    const std::int64_t open_second = session_open_minute * 60, close_second = close * 60;
    out.open_now = et.second >= open_second && et.second < close_second;
    out.closed_for_today = et.second >= close_second;
    out.minute_into_session =
        static_cast<int>(std::clamp<std::int64_t>((et.second - open_second) / 60, 0, out.session_minutes));
    return out;
}

MarketCalendar market_calendar(std::chrono::system_clock::time_point now) {
    const EasternTime et = to_eastern(now);
    const SessionClock session = session_clock(now);
    MarketCalendar out;
    out.date = format_date(et.day);
    out.trading_day = session.trading_day;
    out.open_now = session.open_now;
    if (auto name = holiday_name(et.day))
        out.holiday = std::move(*name);
    if (session.trading_day) {
        out.open = clock_text(session_open_minute);
        out.close = clock_text(close_minute(et.day));
        out.early_close = is_early_close(et.day);
    }
    // Before today's open the next session that has not started is today; otherwise it is the next
    // trading day, even while today's session is running.
    const bool before_open = session.trading_day && et.second < session_open_minute * 60;
    out.next_trading_day = format_date(before_open ? et.day : next_trading_day_after(et.day));

    // The window is the next 366 days after today, so this year and next are scanned to cover it
    // across the year end; eves are listed only when is_early_close holds, which drops those on
    // weekends or closures.
    const DayNumber horizon = et.day + 366;
    const int year = civil_date(et.day).year;
    for (int y = year; y <= year + 1; ++y) {
        for (const Closure& c : closures_in_year(y))
            if (c.day > et.day && c.day <= horizon)
                out.upcoming_holidays.push_back({format_date(c.day), c.name});
        const std::array<std::pair<DayNumber, const char*>, 3> eves{{
            {day_number(y, 7, 3), "Independence Day eve"},
            {nth_weekday(y, 11, thursday, 4) + 1, "Day after Thanksgiving"},
            {day_number(y, 12, 24), "Christmas Eve"},
        }};
        for (const auto& [day, name] : eves)
            if (day > et.day && day <= horizon && is_early_close(day))
                out.upcoming_early_closes.push_back({format_date(day), name, clock_text(early_close_minute)});
    }
    return out;
}

} // namespace selmora::demo::market
