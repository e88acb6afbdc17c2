/*
 * Parses and formats the service's ISO 8601 date-times in UTC, with digits() reading the
 * fixed-width number fields for the parser.
 */
#include "common/clock.hpp"

#include <cctype>
#include <ctime>

namespace selmora::demo {
namespace {

// Reads exactly `count` decimal digits at `at` into `out`. It returns false if the text is too
// short or any character is not a digit, and `out` may then hold a partial value.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
    if (at + count > text.size())
        return false;
    out = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

} // namespace

std::optional<TimePoint> parse_iso_datetime(std::string_view text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The YYYY-MM-DD date is required, and a bare date means midnight UTC.
    if (!digits(text, 0, 4, year) || text.size() < 10 || text[4] != '-' || !digits(text, 5, 2, month) ||
        text[7] != '-' || !digits(text, 8, 2, day))
        return std::nullopt;
    std::size_t at = 10;
    if (at < text.size()) {
        if (text[at] != 'T' && text[at] != 't' && text[at] != ' ')
            return std::nullopt;
        // Hours and minutes are required after the separator; seconds, and fractional seconds
        // after them, are optional. Fraction digits are consumed but dropped.
        if (!digits(text, at + 1, 2, hour) || text.size() < at + 6 || text[at + 3] != ':' ||
            !digits(text, at + 4, 2, minute))
            return std::nullopt;
        at += 6;
        if (at < text.size() && text[at] == ':') {
            if (!digits(text, at + 1, 2, second))
                return std::nullopt;
            at += 3;
            if (at < text.size() && text[at] == '.') {
                ++at;
                std::size_t start = at;
                while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])))
                    ++at;
                if (at == start)
                    return std::nullopt;
            }
        }
    }
    int offset_minutes = 0;
    if (at < text.size()) {
        // 'Z' is accepted only as the last character, and an offset must be exactly ±HH:MM and end
        // the text.
        if ((text[at] == 'Z' || text[at] == 'z') && at + 1 == text.size()) {
            at += 1;
        } else if (text[at] == '+' || text[at] == '-') {
            int oh = 0, om = 0;
            if (!digits(text, at + 1, 2, oh) || text.size() != at + 6 || text[at + 3] != ':' ||
                !digits(text, at + 4, 2, om) || oh > 23 || om > 59)
                return std::nullopt;
            offset_minutes = (oh * 60 + om) * (text[at] == '-' ? -1 : 1);
            at = text.size();
        } else {
            return std::nullopt;
        }
    }
    // Ranges are checked only after parsing. Second 60 is allowed, and ymd.ok() validates the day
    // against its month, so 2025-02-29 fails.
    if (month < 1 || month > 12 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    using namespace std::chrono;
    const year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                             std::chrono::day{static_cast<unsigned>(day)}};
    if (!ymd.ok())
        return std::nullopt;
    // The offset is subtracted to reach UTC: 10:00+01:00 becomes 09:00Z.
    return TimePoint(sys_days{ymd}) + hours{hour} + minutes{minute} + seconds{second} -
           minutes{offset_minutes};
}

std::string format_iso_datetime(TimePoint at) {
    // to_time_t drops sub-second parts, so the output shows whole seconds.
    const std::time_t t = std::chrono::system_clock::to_time_t(at);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buffer;
}

} // namespace selmora::demo
