/*
 * Decides which sessions are due and evaluates each of them once. sessions_due lists the completed
 * sessions after the last one recorded. tick claims each through EvaluatedDays before calling the
 * bot, and skips any it cannot claim. Both records accept a claim only for a day later than their
 * last, and the stored one also writes it with a conditional upsert. hold and release share the
 * tick's mutex and condition variable, and m_settled lets a tick with nothing due return without
 * the lock.
 */
#include "bot/scheduler.hpp"

#include "bot/bot.hpp"
#include "store/store.hpp"

namespace selmora::demo::bot {

std::optional<DayNumber> MemoryEvaluatedDays::last() const {
    std::lock_guard lock(m_mutex);
    return m_last;
}

bool MemoryEvaluatedDays::claim(DayNumber day) {
    std::lock_guard lock(m_mutex);
    // An equal or earlier day is refused, so claimed days strictly increase.
    if (m_last && *m_last >= day)
        return false;
    m_last = day;
    return true;
}

namespace {
const store::AreaSchema days_schema{
    "bot_days",
    {"CREATE TABLE bot_evaluated (only INTEGER PRIMARY KEY CHECK (only = 1), last_day INTEGER NOT NULL)"}};
}

StoredEvaluatedDays::StoredEvaluatedDays(store::Store& store) : m_store(store) {
    store.migrate(days_schema);
    store.read([&](store::Transaction& tx) {
        auto row = tx.prepare("SELECT last_day FROM bot_evaluated WHERE only = 1");
        // With no row, m_last stays empty, which sessions_due treats as nothing done yet.
        if (row.step())
            m_last = static_cast<DayNumber>(row.integer(0));
    });
}

std::optional<DayNumber> StoredEvaluatedDays::last() const {
    std::lock_guard lock(m_mutex);
    return m_last;
}

bool StoredEvaluatedDays::claim(DayNumber day) {
    std::lock_guard lock(m_mutex);
    if (m_last && *m_last >= day)
        return false;
    // The upsert repeats the memory check in SQL. If another service already wrote a later day,
    // the WHERE leaves the row alone, changes() is zero and this claim fails.
    const bool claimed = m_store.write([&](store::Transaction& tx) {
        tx.run("INSERT INTO bot_evaluated (only, last_day) VALUES (1, ?) "
               "ON CONFLICT (only) DO UPDATE SET last_day = excluded.last_day WHERE last_day < excluded.last_day",
               static_cast<std::int64_t>(day));
        return tx.changes() == 1;
    });
    // Memory moves only after the row is written.
    if (claimed)
        m_last = day;
    return claimed;
}

DayNumber last_completed_session(TimePoint now) {
    const market::SessionClock sc = market::session_clock(now);
    // Before today's close, or on a non-trading day, the previous session is the last complete
    // one.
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
    // Reverses the walk back into oldest first. Example: with last_done Monday and now after
    // Thursday's close, the walk collected Thu, Wed, Tue and this returns Tue, Wed, Thu. When more
    // than `bound` sessions are due, the oldest are the ones left out.
    return {due.rbegin(), due.rend()};
}

std::vector<DayNumber> TradingDayScheduler::tick() {
    const TimePoint now = m_clock.now();
    // Nothing due: the common case of every call, answered without waiting on a running tick.
    const DayNumber newest = last_completed_session(now);
    // m_settled starts at the lowest DayNumber, so the first tick always takes the lock.
    if (m_settled.load(std::memory_order_acquire) >= newest)
        return {};
    std::unique_lock lock(m_mutex);
    // The lock is held through the whole catch-up, so ticks run one at a time and wait while a
    // hold is on.
    m_released.wait(lock, [this] { return !m_held; });
    std::vector<DayNumber> done;
    for (const DayNumber day : sessions_due(m_days.last(), now))
        if (m_days.claim(day)) {
            m_bot.evaluate_day(day);
            done.push_back(day);
        }
    if (const auto last = m_days.last())
        m_settled.store(*last, std::memory_order_release);
    return done;
}

} // namespace selmora::demo::bot

namespace selmora::demo::bot {

void TradingDayScheduler::hold() {
    std::lock_guard lock(m_mutex);
    m_held = true;
}

void TradingDayScheduler::release() {
    {
        std::lock_guard lock(m_mutex);
        m_held = false;
    }
    // Notified after the lock is dropped; each waiting tick rechecks m_held under the lock.
    m_released.notify_all();
}

} // namespace selmora::demo::bot
