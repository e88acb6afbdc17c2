#pragma once
// A daily-bar portfolio backtest: one shared cash account over several symbols, a signal at a
// bar's close filled at the next bar's open, costs and slippage paid on every side, positions
// sized from the risk budget and the stop, cash never below zero. Also the performance
// metrics and the edge verdict of any equity curve.
#include "quant/model.hpp"
#include "quant/strategies.hpp"

#include <limits>
#include <vector>

namespace selmora::demo::quant {

struct BacktestSettings {
    double initial_capital = 100000;
    double cost_bps = 1;                                    // fee per side, on the traded value
    double slippage_bps = 5;                                // price concession per side
    double risk_per_trade_pct = 1;                          // equity put at risk between entry and stop
    DayNumber from = std::numeric_limits<DayNumber>::min(); // first bar that may trade
    DayNumber through = std::numeric_limits<DayNumber>::max();
    int trials = 1;                   // parameter sets tried to get here
    double trial_sharpe_variance = 0; // variance of their per-day Sharpe ratios

    // Ways of selling beyond the strategy's own exit and its fixed stop; all off by default.
    bool trailing_stop = false; // after each close the stop rises to close − that bar's stop distance
    int max_bars_held = 0;      // > 0: a position held this many bars leaves at the next open ("time")
    bool close_at_end = true;   // false: positions still open at the end stay open (see open_positions)
    // Cash not in a position follows this fund's price (an index fund that idle money sits in); its
    // bars must share the symbols' calendar.
    const Series* idle_fund = nullptr;
};

struct SymbolInput {
    const Series* series = nullptr; // bars up to the window's end; earlier bars are warm-up
    const Signals* signals = nullptr;
    // Optional: how far above the entry a profit target sits, decided with the entry (NaN: none).
    const Column* target_distance = nullptr;
};

// A position still held when a run that keeps them open ends.
struct OpenPosition {
    std::size_t input = 0; // index into the run's inputs
    long long qty = 0;
    double entry_px = 0;
    double cost_basis = 0; // what was paid, fees included
    std::string entry_t;
};

// What a run yields beyond the answer document.
struct BacktestRun {
    BacktestResult result;
    std::vector<DayNumber> days;
    Column equity;        // at each day's close
    Column daily_returns; // equity[t] / equity[t − 1] − 1, the first against the starting capital
    Column trade_returns; // each trade's profit over the account equity when it was opened
    std::vector<std::uint8_t> fills_by_day; // not sent: fills per day, for the look-ahead tests
    std::vector<OpenPosition> open_positions; // only when settings.close_at_end is false
};

BacktestRun simulate(const std::vector<SymbolInput>& inputs, const Series* benchmark,
                     const BacktestSettings& s);

// Signals for every series, then `simulate`.
BacktestRun run_backtest(const StrategyDescriptor& d, const Params& params, const std::vector<Series>& series,
                         const Series* benchmark, const BacktestSettings& settings);

// Every metric that depends only on the equity curve and the trades (benchmark excluded).
Metrics performance(const std::vector<DayNumber>& days, const Column& equity, double initial_capital,
                    const std::vector<BacktestTrade>& trades, int trials, double trial_sharpe_variance);
// Sharpe of daily returns, per day (not annualised); 0 when they do not vary.
double daily_sharpe(const Column& returns);
// Buy and hold of `benchmark` from the first day's close, on the given days.
Column buy_and_hold(const Series& benchmark, const std::vector<DayNumber>& days, double initial_capital);
BenchmarkMetrics benchmark_metrics(const Column& strategy_returns, const Column& benchmark_equity,
                                   double initial_capital);
// Deepest fall from a running peak (≤ 0) and the bars spent under water in that fall.
std::pair<double, int> max_drawdown(const Column& equity);
EdgeVerdict edge_verdict(const Metrics& m);

} // namespace selmora::demo::quant
