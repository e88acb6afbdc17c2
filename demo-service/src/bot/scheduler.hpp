#pragma once
// The bot's trading days: once per session, after its close by the service clock, the bot
// evaluates that session. On start it catches up on the sessions it missed, oldest first, at most
// max_catch_up_days of them (the most recent; older ones are passed over). Each session is
// claimed before it is evaluated, so a second start, or two ticks at once, never evaluate it
// twice. Moving the clock forward makes the sessions in between due; moving it back makes nothing
// due until it passes the last session evaluated.
#include "bot/model.hpp"
#include "common/clock.hpp"

#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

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
    // Evaluates every session due now; returns the sessions it evaluated, in order.
    std::vector<DayNumber> tick();

  private:
    Bot& m_bot;
    EvaluatedDays& m_days;
    const Clock& m_clock;
};

} // namespace selmora::demo::bot
