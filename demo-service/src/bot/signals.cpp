/*
 * Reads one completed daily bar for the ledger, returning none unless the market's first bar is
 * exactly the day asked.
 */
#include "bot/signals.hpp"

namespace selmora::demo::bot {

std::optional<DayBar> MarketPrices::bar(std::string_view symbol, DayNumber day) const {
    const auto bars = m_market.daily_bars(symbol, m_clock.now(), day);
    if (!bars || bars->empty() || bars->front().day != day)
        return std::nullopt;
    const market::Bar& b = bars->front();
    return DayBar{b.o, b.h, b.l, b.c};
}

} // namespace selmora::demo::bot
