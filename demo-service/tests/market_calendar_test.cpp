#include "market/calendar.hpp"
#include "market/market.hpp"
#include "market_test_clock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace selmora::demo::market {
namespace {

using testing::date;
using testing::utc;

std::vector<std::string> closure_dates(int year) {
    std::vector<std::string> out;
    for (const Closure& c : closures_in_year(year))
        out.push_back(format_date(c.day));
    return out;
}

// The exchange's published holiday calendars, including the one-off closing of 2025-01-09.
TEST(MarketCalendar, HolidaysMatchThePublishedNyseCalendar) {
    const struct {
        int year;
        std::vector<std::string> dates;
    } cases[] = {
        {2025,
         {"2025-01-01", "2025-01-09", "2025-01-20", "2025-02-17", "2025-04-18", "2025-05-26", "2025-06-19",
          "2025-07-04", "2025-09-01", "2025-11-27", "2025-12-25"}},
        {2026,
         {"2026-01-01", "2026-01-19", "2026-02-16", "2026-04-03", "2026-05-25", "2026-06-19", "2026-07-03",
          "2026-09-07", "2026-11-26", "2026-12-25"}},
        {2027,
         {"2027-01-01", "2027-01-18", "2027-02-15", "2027-03-26", "2027-05-31", "2027-06-18", "2027-07-05",
          "2027-09-06", "2027-11-25", "2027-12-24"}},
        // Juneteenth starts in 2022 (on a Sunday, so Monday); New Year's Day 2022 fell on a Saturday
        // and was not moved to Friday 2021-12-31.
        {2022,
         {"2022-01-17", "2022-02-21", "2022-04-15", "2022-05-30", "2022-06-20", "2022-07-04", "2022-09-05",
          "2022-11-24", "2022-12-26"}},
        {2021,
         {"2021-01-01", "2021-01-18", "2021-02-15", "2021-04-02", "2021-05-31", "2021-07-05", "2021-09-06",
          "2021-11-25", "2021-12-24"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(closure_dates(c.year), c.dates) << c.year;
}

TEST(MarketCalendar, ObservedHolidaysAreNamedAndTradingDaysAroundThemAreNot) {
    EXPECT_EQ(holiday_name(date("2027-12-24")), "Christmas Day (observed)");
    EXPECT_EQ(holiday_name(date("2027-06-18")), "Juneteenth National Independence Day (observed)");
    EXPECT_EQ(holiday_name(date("2026-04-03")), "Good Friday");
    EXPECT_EQ(holiday_name(date("2026-12-26")), std::nullopt); // a Saturday is a weekend, not a holiday
    EXPECT_TRUE(is_trading_day(date("2027-12-31")));           // New Year's Day 2028 is a Saturday
    EXPECT_FALSE(is_trading_day(date("2026-12-13")));          // Sunday
    EXPECT_EQ(format_date(next_trading_day_after(date("2026-04-02"))), "2026-04-06");
    EXPECT_EQ(format_date(previous_trading_day_before(date("2027-01-04"))), "2026-12-31");
}

TEST(MarketCalendar, EarlyClosesFollowTheExchangeRules) {
    const struct {
        int year;
        std::vector<std::string> dates;
    } cases[] = {
        {2025, {"2025-07-03", "2025-11-28", "2025-12-24"}},
        {2026, {"2026-11-27", "2026-12-24"}}, // July 3 is itself the observed holiday
        {2027, {"2027-11-26"}},               // Christmas Eve is the observed holiday
    };
    for (const auto& c : cases) {
        std::vector<std::string> found;
        for (DayNumber d = day_number(c.year, 1, 1); d < day_number(c.year + 1, 1, 1); ++d)
            if (is_early_close(d)) {
                found.push_back(format_date(d));
                EXPECT_EQ(close_minute(d), 13 * 60);
            }
        EXPECT_EQ(found, c.dates) << c.year;
    }
    EXPECT_EQ(close_minute(date("2026-11-25")), 16 * 60);
}

TEST(MarketCalendar, DaylightSavingMovesTheSessionInUtc) {
    const struct {
        const char* day;
        int minute;
        const char* expected_utc;
    } cases[] = {
        {"2026-03-06", 9 * 60 + 30, "2026-03-06T14:30:00Z"}, // EST, Friday before the switch
        {"2026-03-09", 9 * 60 + 30, "2026-03-09T13:30:00Z"}, // EDT, Monday after it
        {"2026-10-30", 16 * 60, "2026-10-30T20:00:00Z"},     // still EDT
        {"2026-11-02", 16 * 60, "2026-11-02T21:00:00Z"},     // back on EST
        {"2006-03-13", 9 * 60 + 30, "2006-03-13T14:30:00Z"}, // the rule before 2007: April to October
        {"2006-10-30", 9 * 60 + 30, "2006-10-30T14:30:00Z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eastern_to_utc(date(c.day), c.minute), utc(c.expected_utc)) << c.day;

    // The switch itself: 01:59:59 EST is followed by 03:00:00 EDT, and 01:59:59 EDT by 01:00:00 EST.
    const EasternTime before = to_eastern(utc("2026-03-08T06:59:59Z"));
    const EasternTime after = to_eastern(utc("2026-03-08T07:00:00Z"));
    EXPECT_EQ(before.second, 1 * 3600 + 59 * 60 + 59);
    EXPECT_EQ(after.second, 3 * 3600);
    EXPECT_EQ(to_eastern(utc("2026-11-01T05:59:59Z")).utc_offset_minutes, -240);
    EXPECT_EQ(to_eastern(utc("2026-11-01T06:00:00Z")).second, 1 * 3600);
}

// The switch days from the tz database: the first Sunday of April and the last of October before
// 2007, the second Sunday of March and the first of November since, daylight time from January in
// the energy-crisis year 1974, and years past 2037, where the zone files' table ends.
TEST(MarketCalendar, DaylightSavingSwitchesOnTheUsChangeDays) {
    const struct {
        const char* spring;
        const char* autumn;
    } cases[] = {
        {"1974-01-06", "1974-10-27"}, {"1986-04-27", "1986-10-26"}, {"1987-04-05", "1987-10-25"},
        {"2006-04-02", "2006-10-29"}, {"2007-03-11", "2007-11-04"}, {"2020-03-08", "2020-11-01"},
        {"2024-03-10", "2024-11-03"}, {"2025-03-09", "2025-11-02"}, {"2026-03-08", "2026-11-01"},
        {"2037-03-08", "2037-11-01"}, {"2040-03-11", "2040-11-04"}, {"2061-03-13", "2061-11-06"},
        {"2099-03-08", "2099-11-01"},
    };
    constexpr std::int64_t hour = 3600;
    const auto at = [](const char* day, std::int64_t seconds) {
        return utc(day) + std::chrono::seconds(seconds);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spring);
        // 02:00 EST (07:00 UTC) becomes 03:00 EDT; a day earlier the same instant is still EST.
        EXPECT_EQ(to_eastern(at(c.spring, 7 * hour - 1)).utc_offset_minutes, -300);
        EXPECT_EQ(to_eastern(at(c.spring, 7 * hour)).utc_offset_minutes, -240);
        EXPECT_EQ(to_eastern(at(c.spring, 7 * hour)).second, 3 * hour);
        EXPECT_EQ(to_eastern(at(c.spring, 7 * hour - 86400)).utc_offset_minutes, -300);
        // 02:00 EDT (06:00 UTC) becomes 01:00 EST.
        EXPECT_EQ(to_eastern(at(c.autumn, 6 * hour - 1)).utc_offset_minutes, -240);
        EXPECT_EQ(to_eastern(at(c.autumn, 6 * hour)).utc_offset_minutes, -300);
        EXPECT_EQ(to_eastern(at(c.autumn, 6 * hour)).second, 1 * hour);
        EXPECT_EQ(to_eastern(at(c.autumn, 6 * hour + 86400)).utc_offset_minutes, -300);
        // The open on the Monday after each switch.
        EXPECT_EQ(eastern_to_utc(date(c.spring) + 1, 9 * 60 + 30), at(c.spring, 86400 + 13 * hour + 30 * 60));
        EXPECT_EQ(eastern_to_utc(date(c.autumn) + 1, 9 * 60 + 30), at(c.autumn, 86400 + 14 * hour + 30 * 60));
    }
    // The hour the spring switch skips is read on standard time; the repeated one is its first pass.
    EXPECT_EQ(eastern_to_utc(date("2026-03-08"), 2 * 60 + 30), utc("2026-03-08T07:30:00Z"));
    EXPECT_EQ(eastern_to_utc(date("2026-11-01"), 1 * 60 + 30), utc("2026-11-01T05:30:00Z"));
}

TEST(MarketCalendar, DocumentAtChosenMoments) {
    const struct {
        const char* now;
        const char* date;
        bool open_now, trading_day;
        const char* holiday;
        const char* close;
        bool early_close;
        const char* next_trading_day;
    } cases[] = {
        {"2026-03-06T14:29:59Z", "2026-03-06", false, true, "", "16:00", false,
         "2026-03-06"}, // a second before the open
        {"2026-03-06T14:30:00Z", "2026-03-06", true, true, "", "16:00", false, "2026-03-09"},
        {"2026-03-09T13:30:00Z", "2026-03-09", true, true, "", "16:00", false, "2026-03-10"},
        {"2026-03-09T19:59:59Z", "2026-03-09", true, true, "", "16:00", false, "2026-03-10"},
        {"2026-03-09T20:00:00Z", "2026-03-09", false, true, "", "16:00", false, "2026-03-10"},
        {"2026-11-27T17:59:00Z", "2026-11-27", true, true, "", "13:00", true, "2026-11-30"},
        {"2026-11-27T18:00:00Z", "2026-11-27", false, true, "", "13:00", true, "2026-11-30"},
        {"2026-04-03T15:00:00Z", "2026-04-03", false, false, "Good Friday", "", false, "2026-04-06"},
        {"2027-12-24T15:00:00Z", "2027-12-24", false, false, "Christmas Day (observed)", "", false,
         "2027-12-27"},
        {"2026-12-13T15:00:00Z", "2026-12-13", false, false, "", "", false, "2026-12-14"},     // Sunday
        {"2026-12-15T03:00:00Z", "2026-12-14", false, true, "", "16:00", false, "2026-12-15"}, // 22:00 ET
    };
    for (const auto& c : cases) {
        const MarketCalendar cal = market_calendar(utc(c.now));
        SCOPED_TRACE(c.now);
        EXPECT_EQ(cal.date, c.date);
        EXPECT_EQ(cal.open_now, c.open_now);
        EXPECT_EQ(cal.trading_day, c.trading_day);
        EXPECT_EQ(cal.holiday, c.holiday);
        EXPECT_EQ(cal.close, c.close);
        EXPECT_EQ(cal.early_close, c.early_close);
        EXPECT_EQ(cal.next_trading_day, c.next_trading_day);
    }
}

TEST(MarketCalendar, UpcomingHolidaysCoverTheComingYearInOrder) {
    const nlohmann::json cal = Market(1).calendar(utc("2026-12-13T15:00:00Z"));
    for (const char* key : {"open_now", "trading_day", "holiday", "close", "early_close", "next_trading_day"})
        EXPECT_TRUE(cal.contains(key)) << key;
    const auto& upcoming = cal.at("upcoming_holidays");
    ASSERT_EQ(upcoming.size(), 10u);
    EXPECT_EQ(upcoming.front(), (nlohmann::json{{"date", "2026-12-25"}, {"name", "Christmas Day"}}));
    EXPECT_EQ(upcoming.back().at("date"), "2027-11-25");
    for (std::size_t i = 1; i < upcoming.size(); ++i)
        EXPECT_LT(upcoming[i - 1].at("date").get<std::string>(), upcoming[i].at("date").get<std::string>());
    EXPECT_EQ(cal.at("upcoming_early_closes").front().at("date"), "2026-12-24");
}

} // namespace
} // namespace selmora::demo::market
