#include "bot/scheduler.hpp"

#include "bot/bot.hpp"

namespace selmora::demo::bot {

std::optional<DayNumber> MemoryEvaluatedDays::last() const {
    std::lock_guard lock(m_mutex);
    return m_last;
}

bool MemoryEvaluatedDays::claim(DayNumber day) {
    std::lock_guard lock(m_mutex);
    if (m_last && *m_last >= day)
        return false;
    m_last = day;
    return true;
}

DayNumber last_completed_session(TimePoint now) {
    const market::SessionClock sc = market::session_clock(now);
    if (sc.trading_day && now >= market::eastern_to_utc(sc.today, market::close_minute(sc.today)))
        return sc.today;
    return market::previous_trading_day_before(sc.today);
}

std::vector<DayNumber> sessions_due(std::optional<DayNumber> last_done, TimePoint now, std::size_t bound) {
    const DayNumber newest = last_completed_session(now);
    std::vector<DayNumber> due;
    if (!last_done) {
        due.push_back(newest);
        return due;
    }
    // Walk back from the newest session; at most `bound` of them.
    for (DayNumber day = newest; day > *last_done && due.size() < bound;
         day = market::previous_trading_day_before(day))
        due.push_back(day);
    return {due.rbegin(), due.rend()};
}

std::vector<DayNumber> TradingDayScheduler::tick() {
    std::vector<DayNumber> done;
    for (const DayNumber day : sessions_due(m_days.last(), m_clock.now()))
        if (m_days.claim(day)) {
            m_bot.evaluate_day(day);
            done.push_back(day);
        }
    return done;
}

} // namespace selmora::demo::bot
