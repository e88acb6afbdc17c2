/*
 * Runs the out-of-sample backtest that a strategy version must pass before it can start, and turns
 * its metrics into a pass-or-fail gate. strategy_backtest finds the strategy's descriptor and uses
 * the last SPY bar as the end of a 365-day window. It builds one series per symbol with extra
 * warm-up bars and keeps only the parameters the descriptor declares. It then runs
 * quant::run_backtest with SPY as the benchmark and writes a JSON summary. Finally it passes
 * trades, drawdown and Sharpe to backtest_gate, which adds one sentence for each failed check.
 */
#include "bot/backtest_gate.hpp"

#include "quant/backtest.hpp"
#include "quant/strategies.hpp"
#include "quant/wording.hpp"

#include <cmath>

namespace selmora::demo::bot {
namespace {

// Calendar days of bars before the window: enough for the longest warm-up (the layered model's
// 275 sessions) and for its averages to settle.
constexpr DayNumber warmup_days = 450;

// Formats a fraction as a percent with one decimal place: for example, 0.123 becomes 12.3 and then
// "%".
std::string percent(double fraction) {
    return quant::fixed(fraction * 100, 1) + "%";
}

} // namespace

// Each failed check adds its own reason, so one run can report up to three problems at once.
BacktestGate backtest_gate(int trades, double max_drawdown, double sharpe) {
    BacktestGate g;
    if (trades < gate_min_trades)
        g.reasons.push_back("only " + std::to_string(trades) + " trade" + (trades == 1 ? "" : "s") +
                            " in the test period; at least " + std::to_string(gate_min_trades) +
                            " are needed to judge it");
    // Drawdowns are negative fractions, so "less than -0.25" means a deeper fall. For example,
    // -0.30 fails and -0.20 passes.
    if (max_drawdown < gate_max_drawdown)
        g.reasons.push_back("a drawdown of " + percent(max_drawdown) + ", deeper than the " +
                            percent(gate_max_drawdown) + " the gate accepts");
    // Written as !(sharpe > 0) rather than sharpe <= 0 so that a NaN Sharpe also fails, since
    // every comparison with NaN is false.
    if (!(sharpe > 0))
        g.reasons.push_back("no positive risk-adjusted return (Sharpe " + quant::fixed(sharpe, 2) + ")");
    // The gate passes only when no check added a reason.
    g.passed = g.reasons.empty();
    return g;
}

StrategyBacktest strategy_backtest(const market::Market& market, const Strategy& s, TimePoint now) {
    StrategyBacktest out;
    const quant::StrategyDescriptor* d = quant::find_strategy(s.kind);
    const auto spy = market.daily_bars("SPY", now);
    // If there is no descriptor, or SPY has no bars at `now`, no test runs. The summary is all
    // zeros and the gate fails with one reason; both the caveat and that reason say which of the
    // two cases happened.
    if (!d || !spy || spy->empty()) {
        out.summary = {{"window", "No history"},
                       {"trades", 0},
                       {"total_return", 0.0},
                       {"max_drawdown", 0.0},
                       {"psr", 0.0},
                       {"buy_and_hold_return", 0.0},
                       {"caveat", d ? "The market has no history yet." : "Unknown strategy kind " + s.kind + "."}};
        out.gate = {false, {d ? "no price history to test on" : "unknown strategy kind"}};
        return out;
    }
    // The window ends at the latest SPY bar and includes both ends. For example, if through is day
    // 1000, from is day 636, which gives 365 calendar days.
    const DayNumber through = spy->back().day;
    const DayNumber from = through - backtest_window_days + 1;
    std::vector<quant::Series> series;
    // Bars start warmup_days before the window so indicators are settled when it opens. A symbol
    // with no history gets an empty series, which keeps the series list in the same order as
    // s.symbols.
    for (const std::string& symbol : s.symbols)
        series.push_back(
            quant::make_series(symbol, market.daily_bars(symbol, now, from - warmup_days).value_or(
                                           std::vector<market::Bar>{})));
    const quant::Series benchmark = quant::make_series("SPY", *spy);

    // Parameters the descriptor does not declare are dropped; with_defaults then fills in every
    // declared parameter that was not given.
    quant::Params given;
    for (const auto& [name, value] : s.params)
        for (const auto& [known, spec] : d->params)
            if (name == known)
                given[name] = value;
    quant::BacktestSettings settings;
    settings.from = from;
    settings.through = through;
    // The bet size is read straight from s.params, so it applies even when the descriptor does not
    // list risk_per_trade_pct.
    const auto bet = s.params.find("risk_per_trade_pct");
    if (bet != s.params.end())
        settings.risk_per_trade_pct = bet->second;
    const quant::BacktestRun run =
        quant::run_backtest(*d, quant::with_defaults(*d, given), series, &benchmark, settings);
    const quant::Metrics& m = run.result.metrics;

    out.summary = {{"window", "Out of sample " + run.result.window.start + " to " + run.result.window.end},
                   {"trades", m.trades},
                   {"total_return", m.total_return},
                   {"max_drawdown", m.max_drawdown},
                   {"psr", m.psr},
                   {"buy_and_hold_return", m.benchmark ? m.benchmark->total_return : 0.0},
                   {"version", s.version},
                   {"caveat", "Version " + std::to_string(s.version) +
                                  " with its own parameters on the last year of daily bars, filled at the next "
                                  "open with costs and slippage. Nothing fitted these parameters to that year; "
                                  "past results do not guarantee future returns."}};
    // The summary shows Sharpe only when there were trades, but the gate always receives m.sharpe.
    if (m.trades > 0)
        out.summary["sharpe"] = m.sharpe;
    out.gate = backtest_gate(m.trades, m.max_drawdown, m.sharpe);
    return out;
}

} // namespace selmora::demo::bot
