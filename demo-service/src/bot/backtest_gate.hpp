#pragma once
// The out-of-sample backtest a strategy version needs before it may start, and its safety gate.
// The version's own parameters are tested on the most recent year of completed daily bars, with
// the practice account's cash, slippage and the version's bet size; nothing in this service fits
// parameters to that year, so it is out of sample for the version. The gate asks for enough trades
// to judge, a drawdown the risk limits could live with and a positive Sharpe ratio.
#include "bot/model.hpp"
#include "market/market.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace selmora::demo::bot {

inline constexpr int gate_min_trades = 3;
inline constexpr double gate_max_drawdown = -0.25; // deepest fall the gate accepts
inline constexpr int backtest_window_days = 365;   // calendar days tested

struct StrategyBacktest {
    nlohmann::json summary; // window, trades, total_return, max_drawdown, sharpe, psr, buy_and_hold_return, caveat
    BacktestGate gate;
};

// The gate of a summary's figures; its reasons are sentences the page lists as they are.
BacktestGate backtest_gate(int trades, double max_drawdown, double sharpe);

// Runs the version's backtest on the bars completed at `now`. Pure apart from reading the market.
StrategyBacktest strategy_backtest(const market::Market& market, const Strategy& strategy, TimePoint now);

} // namespace selmora::demo::bot
