#pragma once
// The bot's signals from the research engine: a strategy's kind names one of the engine's
// built-in strategies, and its decision on a day is that strategy's entry / exit / stop columns
// at the day's bar, computed from bars completed through that day only. With the strategy's
// `market_filter` parameter at 1, entries wait while SPY closes at or below its 200-day average.
#include "bot/signals.hpp"
#include "market/market.hpp"

namespace selmora::demo::bot {

class EngineSignals final : public SignalSource {
  public:
    explicit EngineSignals(const market::Market& market) : m_market(market) {}
    std::optional<Signal> evaluate(const Strategy& strategy, std::string_view symbol, DayNumber day,
                                   bool holding) const override;

  private:
    const market::Market& m_market;
};

} // namespace selmora::demo::bot
