/*
 * Turns fixed-layout UTC text into system_clock instants and day numbers for the market tests,
 * building both on day_number from the calendar header.
 */
#pragma once
// Instants for the market tests, written as UTC date-times.
#include "market/calendar.hpp"

#include <chrono>
#include <string>

namespace selmora::demo::market::testing {

// "YYYY-MM-DDTHH:MM:SSZ" (UTC) or "YYYY-MM-DD" (midnight UTC).
inline std::chrono::system_clock::time_point utc(const std::string& text) {
    // Fields are read at fixed offsets with no validation, so the input must follow the layout
    // exactly. A date-only string skips the time fields and yields midnight.
    const int y = std::stoi(text.substr(0, 4)), mo = std::stoi(text.substr(5, 2)),
              d = std::stoi(text.substr(8, 2));
    int h = 0, mi = 0, s = 0;
    if (text.size() > 10) {
        h = std::stoi(text.substr(11, 2));
        mi = std::stoi(text.substr(14, 2));
        s = std::stoi(text.substr(17, 2));
    }
    // Adds the time of day in seconds to the day's start. For example, 15:00:00 adds 54000
    // seconds.
    return std::chrono::system_clock::time_point(
        std::chrono::seconds(day_number(y, mo, d) * 86400 + h * 3600 + mi * 60 + s));
}

inline DayNumber date(const std::string& text) {
    return day_number(std::stoi(text.substr(0, 4)), std::stoi(text.substr(5, 2)),
                      std::stoi(text.substr(8, 2)));
}

} // namespace selmora::demo::market::testing
