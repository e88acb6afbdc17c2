#pragma once
// The practice account: cash, positions, the orders placed on it and their fills, closed round
// trips and one equity snapshot per session. Orders fill at the open of the first session that
// starts after they were placed, at the open price moved against the order by the slippage;
// cash never goes below zero (a buy the cash cannot pay for is rejected whole, never cut down).
// Not thread-safe: the bot serialises access.
#include "bot/model.hpp"

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace selmora::demo::bot {

// Every practice fill pays this much against the order: 5 bps, about what a liquid large cap
// costs at the opening auction.
inline constexpr double default_slippage_bps = 5.0;
inline constexpr double default_practice_cash = 100000.0;

struct DayBar {
    double open = 0, high = 0, low = 0, close = 0;
};

// Completed daily bars by symbol and session.
class PriceSource {
  public:
    virtual ~PriceSource() = default;
    virtual std::optional<DayBar> bar(std::string_view symbol, DayNumber day) const = 0;
};

class PracticeLedger {
  public:
    explicit PracticeLedger(double starting_cash = default_practice_cash,
                            double slippage_bps = default_slippage_bps);

    // An account as the store kept it.
    static PracticeLedger restore(double starting_cash, double cash, double slippage_bps,
                                  std::vector<Position> positions, std::vector<Order> orders,
                                  std::vector<ClosedTrade> trades, std::vector<EquitySnapshot> snapshots);

    double cash() const { return m_cash; }
    double starting_cash() const { return m_starting_cash; }
    double slippage_bps() const { return m_slippage_bps; }
    const std::vector<Position>& positions() const { return m_positions; }
    const std::vector<Order>& orders() const { return m_orders; }
    const std::vector<ClosedTrade>& trades() const { return m_trades; }
    const std::vector<EquitySnapshot>& snapshots() const { return m_snapshots; }

    // Cash plus every position at its latest mark.
    double equity() const;
    // The cost of queued buys at their reference price plus slippage: spoken for, not yet spent.
    double reserved_cash() const;
    const Position* position(std::optional<Id> strategy_id, std::string_view symbol) const;
    // Shares of the symbol that a new sell may still take (held minus queued sells).
    long long sellable(std::optional<Id> strategy_id, std::string_view symbol) const;
    bool has_queued(std::optional<Id> strategy_id, std::string_view symbol) const;
    const Order* order(Id id) const;

    // Names the decision that records an order the ledger made itself (a protective sell).
    void link_decision(Id order_id, Id decision_id);
    // Queues an order (its id set by the caller) for the next open.
    const Order& place(Order order);

    // Rejects every queued order with `reason`, releasing what they reserved. Returns their ids.
    std::vector<Id> cancel_queued(std::string_view reason);
    // Fills the queued orders placed before `open_at` at the open of `day`. Returns their ids.
    std::vector<Id> open_session(DayNumber day, TimePoint open_at, const PriceSource& prices);
    // Sells positions whose stop (first) or target the day's range reached: at the stop, or at the
    // open when the day opened beyond it. `next_id` numbers the orders it records.
    std::vector<Id> run_protective(DayNumber day, TimePoint at, const PriceSource& prices,
                                   const std::function<Id()>& next_id);
    // Marks every position at the day's close and keeps one snapshot per day.
    const EquitySnapshot& close_session(DayNumber day, const PriceSource& prices);

  private:
    void fill(Order& order, double open, DayNumber day, TimePoint at);
    Position* position_mut(std::optional<Id> strategy_id, std::string_view symbol);

    double m_starting_cash;
    double m_cash;
    double m_slippage_bps;
    std::vector<Position> m_positions;
    std::vector<Order> m_orders;
    std::vector<ClosedTrade> m_trades;
    std::vector<EquitySnapshot> m_snapshots;
};

} // namespace selmora::demo::bot
