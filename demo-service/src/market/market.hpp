#pragma once
// The simulated market: a deterministic function of (seed, clock). No HTTP here.
// Every method is const and safe to call from many threads at once.
#include "common/area_error.hpp"
#include "market/bars.hpp"
#include "market/quote.hpp"
#include "market/universe.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace selmora::demo::market {

using TimePoint = std::chrono::system_clock::time_point;

class Market {
  public:
    explicit Market(std::uint64_t seed);
    ~Market();
    Market(const Market&) = delete;
    Market& operator=(const Market&) = delete;

    // GET /api/v1/market/calendar: the MarketCalendar document for the moment `now`.
    nlohmann::json calendar(TimePoint now) const;
    // GET /api/v1/market/indices: SPY, QQQ, DIA, IWM keyed by symbol.
    nlohmann::json indices(TimePoint now) const;
    // GET /api/v1/market/quotes?symbols=…: `symbols` is the raw query value (blanks and commas split it).
    Result<nlohmann::json> quotes(std::string_view symbols, TimePoint now) const;
    // GET /api/v1/market/history/{symbol}?range=…: {"symbol", "range", "bars": [{t,o,h,l,c,v}…]}.
    Result<nlohmann::json> history(std::string_view symbol, std::string_view range, TimePoint now) const;

    bool has_symbol(std::string_view symbol) const;

    // For other areas (screener, research, simulations): the instruments, in a fixed order.
    static std::span<const Instrument> instruments();
    // The quote of one symbol (any case); none outside the universe.
    std::optional<Quote> quote(std::string_view symbol, TimePoint now) const;
    // The daily bars of sessions that have closed by `now`, dated `from` or later; none outside
    // the universe.
    std::optional<std::vector<Bar>> daily_bars(std::string_view symbol, TimePoint now,
                                               DayNumber from = market_epoch) const;

    // At most this many distinct symbols per quotes call.
    static constexpr std::size_t max_quote_symbols = 50;

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace selmora::demo::market
