#pragma once
// US equity calendar: civil dates, US Eastern time, the NYSE's holidays and early closes, and
// the MarketCalendar document built from them. Eastern time comes from the system's tz database
// (America/New_York); holidays and early closes are computed from the exchange's rules.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace selmora::demo::market {

// Days since 1970-01-01 (proleptic Gregorian).
using DayNumber = std::int64_t;

struct CivilDate {
    int year = 1970;
    int month = 1; // 1..12
    int day = 1;   // 1..31
};

DayNumber day_number(int year, int month, int day);
CivilDate civil_date(DayNumber day);
int weekday(DayNumber day);             // 0 = Sunday … 6 = Saturday
std::string format_date(DayNumber day); // YYYY-MM-DD

// The tz database zone of the exchange's clock.
inline constexpr const char* exchange_time_zone = "America/New_York";

// Minutes after local midnight, US Eastern time.
inline constexpr int session_open_minute = 9 * 60 + 30;
inline constexpr int regular_close_minute = 16 * 60;
inline constexpr int early_close_minute = 13 * 60;

struct EasternTime {
    DayNumber day = 0;          // the local (Eastern) date
    std::int64_t second = 0;    // seconds after local midnight
    int utc_offset_minutes = 0; // -300 (EST) or -240 (EDT)
};

// Whether US daylight saving time is in force at this UTC instant. The functions on Eastern time
// throw std::runtime_error when the tz database is missing or has no usable America/New_York.
bool eastern_daylight_time(std::int64_t unix_seconds);
EasternTime to_eastern(std::chrono::system_clock::time_point now);
// The UTC instant of a local Eastern wall-clock time (minutes after midnight) on `day`. A time
// the spring switch skips is read on standard time (02:30 is 03:30 daylight time); a time the
// autumn switch repeats is the first of the two (daylight time).
std::chrono::system_clock::time_point eastern_to_utc(DayNumber day, int minute);

// A day the exchange is closed although it is a weekday.
struct Closure {
    DayNumber day = 0;
    std::string name;
};

// Weekday closures of one year, in date order: holidays on their observed dates and the
// exchange's unscheduled closings.
std::vector<Closure> closures_in_year(int year);
// The name of the closure on `day`, if the exchange is closed that weekday.
std::optional<std::string> holiday_name(DayNumber day);
bool is_trading_day(DayNumber day);
// The closing minute of a trading day: 16:00, or 13:00 on early-close days.
int close_minute(DayNumber day);
bool is_early_close(DayNumber day);
DayNumber next_trading_day_after(DayNumber day);
DayNumber previous_trading_day_before(DayNumber day);

struct Holiday {
    std::string date;
    std::string name;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Holiday, date, name)

struct EarlyClose {
    std::string date;
    std::string name;
    std::string close;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(EarlyClose, date, name, close)

struct MarketCalendar {
    std::string date; // today in US Eastern time
    std::string time_zone = exchange_time_zone;
    bool open_now = false;    // the regular session is open at this moment
    bool trading_day = false; // today is a trading day
    std::string holiday;      // today's holiday, empty on other days
    std::string open;         // today's opening time, empty when not a trading day
    std::string close;        // today's closing time, empty when not a trading day
    bool early_close = false;
    std::string next_trading_day; // the next session that has not started yet
    std::vector<Holiday> upcoming_holidays;
    std::vector<EarlyClose> upcoming_early_closes;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(MarketCalendar, date, time_zone, open_now, trading_day, holiday, open,
                                   close, early_close, next_trading_day, upcoming_holidays,
                                   upcoming_early_closes)

MarketCalendar market_calendar(std::chrono::system_clock::time_point now);

// Where the regular session stands at `now`.
struct SessionClock {
    DayNumber today = 0; // Eastern date
    bool trading_day = false;
    bool open_now = false;
    bool closed_for_today = false; // today's session has ended (or there is none)
    int minute_into_session = 0;   // 0 … session length, meaningful while open
    int session_minutes = 0;
};
SessionClock session_clock(std::chrono::system_clock::time_point now);

} // namespace selmora::demo::market
