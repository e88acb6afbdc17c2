#pragma once
// The bot's trading days: once per session, after its close by the service clock, the bot
// evaluates that session. On start it catches up on the sessions it missed, oldest first, at most
// max_catch_up_days of them (the most recent; older ones are passed over). Each session is
// claimed before it is evaluated, so a second start, or two ticks at once, never evaluate it
// twice. Moving the clock forward makes the sessions in between due; moving it back makes nothing
// due until it passes the last session evaluated.
//
// A session is claimed in its own transaction before it is evaluated: if the service dies in
// between, that session is passed over rather than evaluated a second time after the restart (an
// order placed twice is worse than a day missed, and the log shows the gap).
#include "bot/model.hpp"
#include "common/clock.hpp"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

namespace selmora::demo::store {
class Store;
}

namespace selmora::demo::bot {

class Bot;

inline constexpr std::size_t max_catch_up_days = 30;

// The sessions already evaluated; the store keeps them across restarts.
class EvaluatedDays {
  public:
    virtual ~EvaluatedDays() = default;
    virtual std::optional<DayNumber> last() const = 0;
    // Marks `day` evaluated; false when it (or a later day) already was.
    virtual bool claim(DayNumber day) = 0;
};

class MemoryEvaluatedDays final : public EvaluatedDays {
  public:
    std::optional<DayNumber> last() const override;
    bool claim(DayNumber day) override;

  private:
    mutable std::mutex m_mutex;
    std::optional<DayNumber> m_last;
};

// The record kept in the store: claims are one conditional UPDATE, so even two services on one
// file never claim a session twice; reads come from memory.
class StoredEvaluatedDays final : public EvaluatedDays {
  public:
    explicit StoredEvaluatedDays(store::Store& store);
    std::optional<DayNumber> last() const override;
    bool claim(DayNumber day) override;

  private:
    store::Store& m_store;
    mutable std::mutex m_mutex;
    std::optional<DayNumber> m_last;
};

// The last session whose close has passed at `now`.
DayNumber last_completed_session(TimePoint now);
// The sessions due at `now` after `last_done`, oldest first, at most `bound` (the most recent).
// With nothing done yet, only the last completed session is due.
std::vector<DayNumber> sessions_due(std::optional<DayNumber> last_done, TimePoint now,
                                    std::size_t bound = max_catch_up_days);

class TradingDayScheduler {
  public:
    TradingDayScheduler(Bot& bot, EvaluatedDays& days, const Clock& clock)
        : m_bot(bot), m_days(days), m_clock(clock) {}
    // Evaluates every session due now; returns the sessions it evaluated, in order. Ticks of one
    // scheduler run one at a time, so a call that ticks while the background tick catches up
    // waits for it and then reads every session evaluated, in date order.
    std::vector<DayNumber> tick();
    // Holds every tick back (they wait) until release(): the demo's replay runs in between.
    void hold();
    void release();

  private:
    Bot& m_bot;
    EvaluatedDays& m_days;
    const Clock& m_clock;
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_held = false;
    // The last session this scheduler saw fully evaluated; read without the lock.
    std::atomic<DayNumber> m_settled{std::numeric_limits<DayNumber>::min()};
};

} // namespace selmora::demo::bot
