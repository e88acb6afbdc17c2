#pragma once
// The order-time risk engine: one pure verdict per proposed order from the account's limits,
// the account as it stands, the broker's caps and the two stop switches. Buys pass every limit;
// sells (exits, stop-loss and target sells) only need shares to sell, so the kill switch, the
// global halt and the spending caps never keep a position from being closed.
#include "bot/model.hpp"
#include "risk/risk.hpp"

#include <optional>
#include <string>

namespace selmora::demo::bot {

// A stock moving more than this (annualised volatility of daily returns) is not bought: the
// account's limits are sized for ordinary large caps, not for a stock in turmoil.
inline constexpr double max_annual_volatility = 0.80;

struct OrderIntent {
    Side side = Side::buy;
    std::string symbol;
    long long qty = 0;
    double price = 0; // the reference price the order is valued at
    std::optional<double> volatility_ann;
};

// The account at the moment of the order. Values are at the latest closes; queued buys count as
// already held (and their cost as already spent) so that two orders cannot share one headroom.
struct AccountView {
    double cash_available = 0;
    double equity = 0;
    std::optional<double> previous_equity; // the last close before the session being traded
    double invested = 0;
    double symbol_value = 0;   // this symbol, across strategies
    double strategy_value = 0; // everything the proposing strategy holds
    double strategy_allocation_pct = 100;
    int open_positions = 0; // distinct symbols held
    bool holds_symbol = false;
    long long sellable_qty = 0; // shares of this symbol the order may sell
};

// The broker authorization's spending caps; none on an account without caps.
struct BrokerCaps {
    std::optional<double> max_order_value;
    std::optional<double> daily_notional_cap;
    double spent_today = 0; // buys already placed on the connection this session
};

RiskVerdict check_order(const OrderIntent& order, const risk::RiskSettings& limits,
                        const AccountView& account, const BrokerCaps& caps, bool global_halt);

} // namespace selmora::demo::bot
