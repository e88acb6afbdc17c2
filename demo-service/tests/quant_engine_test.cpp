// The quantitative engine's behaviour: no look-ahead, costs that only ever cost, figures that
// agree with each other, a walk-forward choice blind to its test period, reproducible Monte
// Carlo, a proper correlation matrix, the statistics on data with known answers, and the
// analysis report and plan limits as the research calls answer them.
#include "http/errors.hpp"
#include "market/market.hpp"
#include "market_test_clock.hpp"
#include "quant/analysis.hpp"
#include "quant/backtest.hpp"
#include "quant/correlation.hpp"
#include "quant/engine.hpp"
#include "quant/monte_carlo.hpp"
#include "quant/requests.hpp"
#include "quant/statistics.hpp"
#include "quant/walk_forward.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace selmora::demo::quant {
namespace {

using market::testing::date;
using market::testing::utc;

const auto a_sunday = utc("2026-12-13T15:00:00Z");

// A seed-7 market built on the first call and shared by every test; the function-local static is
// constructed only once.
const market::Market& shared_market() {
    static const market::Market m(7);
    return m;
}

// Bars of a symbol from `from` through the weekend clock; the daily_bars result is dereferenced
// without a check, so only symbols the market knows are passed.
Series bars_of(const std::string& symbol, DayNumber from = market::market_epoch) {
    return make_series(symbol, *shared_market().daily_bars(symbol, a_sunday, from));
}

// A copy whose bars after `day` are replaced by a different path (prices and volumes).
Series rewritten_after(Series s, DayNumber day) {
    // The fixed seed makes every call rewrite the same way, and a factor is drawn only for bars
    // after the cut. High is pushed 2% further up and low 2% further down, so each scaled bar
    // still encloses its open and close.
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> factor(0.7, 1.4);
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s.day[i] > day) {
            const double f = factor(rng);
            s.o[i] *= f;
            s.h[i] *= f * 1.02;
            s.l[i] *= f * 0.98;
            s.c[i] *= f;
            s.v[i] *= f;
        }
    return s;
}

// Settings with only the window set; every other field keeps its default.
BacktestSettings window(DayNumber from, DayNumber through) {
    BacktestSettings s;
    s.from = from;
    s.through = through;
    return s;
}

const DayNumber start_2022 = date("2022-01-03"), end_2026 = date("2026-12-11");

TEST(QuantBacktest, ChangingLaterBarsChangesNothingUpToThatDay) {
    // The cut sits about two and a half years into the backtest window.
    const DayNumber cut = date("2024-06-14");
    const std::vector<Series> original{bars_of("AAPL", date("2020-01-01")),
                                       bars_of("JPM", date("2020-01-01"))};
    std::vector<Series> changed;
    for (const Series& s : original)
        changed.push_back(rewritten_after(s, cut));
    const Series spy = bars_of("SPY", date("2020-01-01"));
    for (const StrategyDescriptor& d : strategies()) {
        SCOPED_TRACE(d.key);
        const Params p = with_defaults(d, {});
        for (std::size_t k = 0; k < original.size(); ++k) {
            // Signals are compared bar by bar through the cut, where both series are identical.
            // stop_distance may be NaN on both sides, and NaN never equals NaN, so that case is
            // allowed explicitly.
            const Signals a = strategy_signals(d, original[k], p), b = strategy_signals(d, changed[k], p);
            for (std::size_t i = 0; i < original[k].size() && original[k].day[i] <= cut; ++i) {
                ASSERT_EQ(a.entry[i], b.entry[i]) << original[k].symbol << " bar " << i;
                ASSERT_EQ(a.exit[i], b.exit[i]) << original[k].symbol << " bar " << i;
                ASSERT_TRUE(a.stop_distance[i] == b.stop_distance[i] ||
                            (std::isnan(a.stop_distance[i]) && std::isnan(b.stop_distance[i])));
            }
        }
        const BacktestRun x = run_backtest(d, p, original, &spy, window(start_2022, end_2026));
        const BacktestRun y = run_backtest(d, p, changed, &spy, window(start_2022, end_2026));
        // Both runs must trade on the same days, so index t means the same date in each.
        ASSERT_EQ(x.days, y.days);
        std::size_t compared = 0;
        // Equity and fills must match on every day up to the cut, while compared counts how many
        // days were checked.
        for (std::size_t t = 0; t < x.days.size() && x.days[t] <= cut; ++t, ++compared) {
            ASSERT_EQ(x.equity[t], y.equity[t]) << market::format_date(x.days[t]);
            ASSERT_EQ(x.fills_by_day[t], y.fills_by_day[t]) << market::format_date(x.days[t]);
        }
        // More than 500 compared days is about what two and a half years of sessions at 252 a year
        // gives, so the check covers far more than the window's first days.
        EXPECT_GT(compared, 500u);
        const std::string cut_text = market::format_date(cut);
        // Trades are compared while their exit date, as ISO text that sorts in calendar order, is
        // on or before the cut.
        for (std::size_t i = 0; i < x.result.trades.size() && x.result.trades[i].exit_t <= cut_text; ++i) {
            ASSERT_LT(i, y.result.trades.size());
            EXPECT_EQ(x.result.trades[i].entry_px, y.result.trades[i].entry_px);
            EXPECT_EQ(x.result.trades[i].pnl, y.result.trades[i].pnl);
        }
    }
}

// Six bars by hand: a signal at a close fills at the next open with slippage and fees, the size
// comes from the risk budget and the stop unless the cash is short, and a gap below the stop
// fills at the open.
TEST(QuantBacktest, FillsAtTheNextOpenSizedByRiskAndCash) {
    Series s;
    s.symbol = "TEST";
    s.day = {100, 101, 102, 103, 104, 105};
    s.o = {10, 10, 11, 12, 12, 9};
    s.h = {10.5, 10.5, 12, 12.5, 12.5, 9.5};
    s.l = {9.5, 9.5, 10.5, 11.5, 11.5, 8.5};
    s.c = {10, 10.5, 11.8, 12.2, 12.1, 9};
    s.v = {1e6, 1e6, 1e6, 1e6, 1e6, 1e6};
    Signals sig;
    sig.entry = {0, 1, 0, 0, 0, 0};
    sig.exit = {0, 0, 0, 0, 0, 0};
    sig.stop_distance = {1, 1, 1, 1, 1, 1};
    BacktestSettings st;
    st.initial_capital = 10000;
    st.cost_bps = 10;
    st.slippage_bps = 50;
    st.risk_per_trade_pct = 2; // $200 at risk over a $1 stop: 200 shares, but only 10000 / 11.055… affordable

    // One series with its signals and no benchmark.
    const BacktestRun run = simulate({{&s, &sig}}, nullptr, st);
    ASSERT_EQ(run.result.trades.size(), 1u);
    const BacktestTrade& t = run.result.trades.front();
    EXPECT_EQ(t.entry_t, market::format_date(102)); // the bar after the signal, never the signal bar
    // The signal on bar 101 fills at bar 102's open of 11 plus 50 bps of slippage: 11.055.
    EXPECT_DOUBLE_EQ(t.entry_px, 11 * 1.005);
    // A 2% risk on 10000 is 200, and over a $1 stop that gives 200 shares; they cost 2211, well
    // within the cash, so risk sets the size.
    EXPECT_EQ(t.qty, 200);
    // Stop at 11.055 − 1 = 10.055; bar 105 opens at 9, below it: filled at the open less slippage.
    EXPECT_EQ(t.exit_t, market::format_date(105));
    EXPECT_EQ(t.reason, "stop");
    // 9 less 50 bps of slippage is 8.955.
    EXPECT_DOUBLE_EQ(t.exit_px, 9 * 0.995);
    // Fees are 10 bps of both notionals: (2211 + 1791) × 0.001 = 4.002.
    const double fees = (200 * 11.055 + 200 * 8.955) * 0.001;
    // 200 × (−2.1) − 4.002 = −424.002.
    EXPECT_NEAR(t.pnl, 200 * (8.955 - 11.055) - fees, 1e-9);
    // Costs paid add the slippage to the fees: 200 × 0.055 on entry plus 200 × 0.045 on exit is
    // 20, for 24.002 in all.
    EXPECT_NEAR(*run.result.metrics.costs_paid, fees + 200 * (0.055 + 0.045), 1e-9);

    // $250 at risk over a 10-cent stop would be 2500 shares; $5000 of cash buys only 451.
    st.risk_per_trade_pct = 5;
    st.initial_capital = 5000;
    sig.stop_distance.assign(6, 0.1);
    const BacktestRun short_of_cash = simulate({{&s, &sig}}, nullptr, st);
    ASSERT_EQ(short_of_cash.result.trades.size(), 1u);
    // Cash must cover the price plus the 10 bps fee: 5000 / 11.066055 is 451.8…, and the cast
    // truncates it to 451.
    EXPECT_EQ(short_of_cash.result.trades.front().qty, static_cast<long long>(5000 / (11.055 * 1.001)));
    // Even fully invested and stopped out, equity stays above zero every day.
    for (double e : short_of_cash.equity)
        EXPECT_GT(e, 0);
}

// A position in a symbol whose bars end before the window does still closes, at its own last bar.
TEST(QuantBacktest, PositionsOpenAtTheEndCloseEvenWithoutABarThatDay) {
    Series a;
    a.symbol = "FULL";
    a.day = {100, 101, 102, 103};
    a.o = a.h = a.l = a.c = {10, 10, 10, 10};
    a.v = {1, 1, 1, 1};
    Series b = a;
    b.symbol = "SHORT";
    b.day = {100, 101, 102};
    b.o = {20, 20, 21};
    b.h = {20, 20, 22};
    b.l = {20, 20, 20.5};
    b.c = {20, 20, 21.5};
    b.v = {1, 1, 1};
    // FULL never signals, so it only keeps the calendar running to day 103.
    Signals none{{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}, 0};
    // SHORT signals on its first bar and fills at 20 on the next open; its stop at 15 is never
    // touched, so only the end of the data closes it.
    Signals enter{{1, 0, 0}, {0, 0, 0}, {5, 5, 5}, 0};
    BacktestSettings st;
    st.initial_capital = 1000;
    st.cost_bps = 10;
    st.slippage_bps = 0;
    const BacktestRun run = simulate({{&a, &none}, {&b, &enter}}, nullptr, st);
    ASSERT_EQ(run.result.trades.size(), 1u);
    // The exit is SHORT's last bar, day 102, although the run itself goes on to day 103.
    EXPECT_EQ(run.result.trades[0].exit_t, market::format_date(102));
    EXPECT_EQ(run.result.trades[0].reason, "end of test");
    // With one trade and nothing left open, final equity is the starting capital plus that trade's
    // pnl.
    EXPECT_NEAR(st.initial_capital + run.result.trades[0].pnl, run.equity.back(), 1e-9);
}

TEST(QuantBacktest, CostsNeverHelpAndNoTradesPayNothing) {
    const std::vector<Series> series{bars_of("MSFT", date("2019-01-01")), bars_of("XOM", date("2019-01-01"))};
    for (const char* key : {"selmora_core", "trend_ema", "donchian_breakout", "bollinger_reversion"}) {
        SCOPED_TRACE(key);
        const StrategyDescriptor& d = *find_strategy(key);
        // The starting values of +∞ and −1 let the first cost level pass both checks.
        double previous_return = std::numeric_limits<double>::infinity(), previous_costs = -1;
        for (double cost : {0.0, 5.0, 25.0, 100.0}) {
            BacktestSettings st = window(date("2020-06-01"), end_2026);
            st.cost_bps = cost;
            // Slippage rises with the fee at half its size, so every step raises both.
            st.slippage_bps = cost / 2;
            const BacktestRun run = run_backtest(d, with_defaults(d, {}), series, nullptr, st);
            // Without several trades, costs would barely touch the results and the ordering checks
            // would prove nothing.
            ASSERT_GT(run.result.metrics.trades, 5) << "too few trades to test costs";
            // Returns may stay equal but never rise as costs grow, while costs paid must grow
            // strictly.
            EXPECT_LE(run.result.metrics.total_return, previous_return) << "cost " << cost;
            EXPECT_GT(*run.result.metrics.costs_paid, previous_costs) << "cost " << cost;
            previous_return = run.result.metrics.total_return;
            previous_costs = *run.result.metrics.costs_paid;
        }
    }
    // An entry level no bar reaches: no trades, no costs, a flat curve.
    const StrategyDescriptor& d = *find_strategy("rsi_reversion");
    BacktestSettings st = window(date("2026-01-02"), end_2026);
    st.cost_bps = 50;
    const BacktestRun idle =
        run_backtest(d, with_defaults(d, {{"oversold", 5}, {"rsi_period", 30}}), series, nullptr, st);
    EXPECT_EQ(idle.result.metrics.trades, 0);
    EXPECT_EQ(*idle.result.metrics.costs_paid, 0);
    EXPECT_EQ(idle.result.metrics.total_return, 0);
    EXPECT_EQ(idle.result.metrics.max_drawdown, 0);
    EXPECT_EQ(idle.result.metrics.edge_verdict.level, "none");
}

TEST(QuantBacktest, EquityReturnDrawdownSharpeAndTradesAgree) {
    const std::vector<Series> series{bars_of("NVDA", date("2016-01-01")), bars_of("KO", date("2016-01-01")),
                                     bars_of("JPM", date("2016-01-01"))};
    const Series spy = bars_of("SPY", date("2016-01-01"));
    for (const StrategyDescriptor& d : strategies()) {
        SCOPED_TRACE(d.key);
        BacktestSettings st = window(date("2017-06-01"), end_2026);
        st.initial_capital = 250000;
        const BacktestRun run = run_backtest(d, with_defaults(d, {}), series, &spy, st);
        const BacktestResult& r = run.result;
        const Metrics& m = r.metrics;
        ASSERT_FALSE(r.equity_curve.empty());
        // Total return is read straight from the last equity point: final / initial − 1.
        EXPECT_NEAR(r.equity_curve.back().equity / st.initial_capital - 1, m.total_return, 1e-12);
        double pnl = 0;
        for (const BacktestTrade& t : r.trades)
            pnl += t.pnl;
        // The sum of trade pnl accounts for all of the final equity only because every position is
        // closed at the end.
        EXPECT_NEAR(st.initial_capital + pnl, r.equity_curve.back().equity, 1e-6)
            << "every position closes at the end";
        // peak starts at 0, and the first positive equity becomes the peak at once, so e / peak −
        // 1 is always ≤ 0.
        double deepest = 0, peak = 0;
        Column returns;
        double previous = st.initial_capital;
        for (std::size_t t = 0; t < r.equity_curve.size(); ++t) {
            const double e = r.equity_curve[t].equity;
            peak = std::max(peak, e);
            deepest = std::min(deepest, e / peak - 1);
            EXPECT_NEAR(r.drawdown_curve[t].dd, e / peak - 1, 1e-12);
            // Daily returns are measured from the previous day's equity, and the first one from
            // the starting capital.
            returns.push_back(e / previous - 1);
            previous = e;
        }
        EXPECT_NEAR(m.max_drawdown, deepest, 1e-12);
        // The Sharpe is the plain mean over the sample standard deviation of daily returns,
        // annualized by √252.
        EXPECT_NEAR(m.sharpe, mean(returns) / sample_sd(returns) * std::sqrt(252.0), 1e-9);
        int exits = 0;
        for (const auto& [reason, n] : m.exits)
            exits += n;
        // Exits counted by reason must add up to the number of trades.
        EXPECT_EQ(exits, m.trades);
        EXPECT_GE(m.psr, 0);
        EXPECT_LE(m.psr, 1);
        // One trial leaves nothing to deflate for, so the DSR equals the PSR.
        EXPECT_EQ(m.dsr, m.psr) << "a single trial is not deflated";
        // A benchmark curve and metrics exist because a benchmark series was passed in.
        ASSERT_TRUE(m.benchmark && r.benchmark_curve);
        EXPECT_NEAR(r.benchmark_curve->back().equity / st.initial_capital - 1, m.benchmark->total_return,
                    1e-12);
    }
}

TEST(QuantWalkForward, TestPeriodBarsNeverReachTheChoice) {
    std::vector<Series> series{bars_of("AAPL", date("2014-01-01")), bars_of("HD", date("2014-01-01"))};
    const Series spy = bars_of("SPY", date("2014-01-01"));
    for (const char* key : {"selmora_core", "trend_ema"}) {
        SCOPED_TRACE(key);
        const StrategyDescriptor& d = *find_strategy(key);
        const BacktestSettings st = window(date("2016-12-12"), end_2026);
        const WalkForwardResult a = walk_forward(d, series, &spy, st);
        ASSERT_TRUE(a.ok) << a.note;
        // The segments are ordered, train before validation before test; their ISO text compares
        // in date order.
        const DayNumber validation_end = date(a.segments.validation.end);
        EXPECT_LT(a.segments.train.end, a.segments.validation.start);
        EXPECT_LT(a.segments.validation.end, a.segments.test.start);

        std::vector<Series> changed;
        // Every bar after validation ends is rewritten, the benchmark's included, so only the test
        // period differs between the two runs.
        for (const Series& s : series)
            changed.push_back(rewritten_after(s, validation_end));
        const Series changed_spy = rewritten_after(spy, validation_end);
        const WalkForwardResult b = walk_forward(d, changed, &changed_spy, st);
        // The choice and the train and validation figures must be identical, which shows
        // test-period bars never reach them.
        EXPECT_EQ(a.chosen_params, b.chosen_params);
        EXPECT_EQ(a.train_sharpes, b.train_sharpes);
        EXPECT_EQ(a.validation_sharpes, b.validation_sharpes);
        EXPECT_EQ(nlohmann::json(a.train_best), nlohmann::json(b.train_best));
        EXPECT_EQ(nlohmann::json(a.validation), nlohmann::json(b.validation));
        // The out-of-sample result must differ, which proves the test period really ran on the
        // rewritten bars.
        EXPECT_NE(nlohmann::json(a.out_of_sample), nlohmann::json(b.out_of_sample))
            << "the test period is used";
        // Nine candidate settings were tried, and the out-of-sample figures carry that same count
        // for deflation.
        EXPECT_EQ(a.trials, 9);
        EXPECT_EQ(a.out_of_sample.trials, 9);
        EXPECT_LE(a.out_of_sample.dsr, a.out_of_sample.psr) << "deflating for nine trials never raises it";
        EXPECT_EQ(a.test.window.start, a.segments.test.start);
    }
}

TEST(QuantMonteCarlo, ReproducibleWithOrderedPercentiles) {
    const Column trades{0.02, -0.01, 0.035, -0.02, 0.01, 0.005, -0.015, 0.04, -0.03, 0.012};
    // The same seed must give identical summaries, and seed 43 a different one.
    const MonteCarloSummary a = monte_carlo(trades, 1000, 42), b = monte_carlo(trades, 1000, 42);
    EXPECT_EQ(nlohmann::json(a), nlohmann::json(b));
    EXPECT_NE(nlohmann::json(a), nlohmann::json(monte_carlo(trades, 1000, 43)));
    const ReturnPercentiles& p = a.total_return;
    // The percentiles must be non-decreasing, and the 5th strictly below the 95th, since the trade
    // returns differ.
    EXPECT_LE(p.p5, p.p25);
    EXPECT_LE(p.p25, p.p50);
    EXPECT_LE(p.p50, p.p75);
    EXPECT_LE(p.p75, p.p95);
    EXPECT_LT(p.p5, p.p95);
    EXPECT_LE(a.max_drawdown.p5, a.max_drawdown.p50);
    // A drawdown is never positive, so even its median is at most 0.
    EXPECT_LE(a.max_drawdown.p50, 0);
    // The trades mix gains and losses, so some paths lose and some do not.
    EXPECT_GT(a.prob_loss, 0);
    EXPECT_LT(a.prob_loss, 1);
    // Every path compounds the same multiset size; the median sits near the product of the means.
    EXPECT_NEAR(p.p50, std::pow(1 + mean(trades), 10) - 1, 0.05);
    // Ten trades are enough, so no note is attached.
    EXPECT_FALSE(a.note);

    // With two trades the summary carries a note and omits its percentiles from the JSON.
    const MonteCarloSummary few = monte_carlo({0.01, 0.02}, 1000, 1);
    ASSERT_TRUE(few.note);
    EXPECT_FALSE(nlohmann::json(few).contains("total_return"));
}

TEST(QuantCorrelation, SymmetricWithUnitDiagonal) {
    std::vector<Series> series{bars_of("AAPL", date("2024-01-01")), bars_of("MSFT", date("2024-01-01")),
                               bars_of("XOM", date("2024-01-01")), bars_of("SPY", date("2024-01-01"))};
    // An exact copy under another name gives a pair whose correlation must be 1.
    Series twin = series[0];
    twin.symbol = "TWIN";
    series.push_back(twin);
    const CorrelationResult r = correlation_matrix(series, date("2025-01-01"), end_2026);
    ASSERT_FALSE(r.note);
    ASSERT_EQ(r.matrix.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        // Diagonal ones and symmetry are checked for exact equality, not within a tolerance.
        EXPECT_EQ(r.matrix[i][i], 1);
        for (std::size_t j = 0; j < 5; ++j) {
            EXPECT_EQ(r.matrix[i][j], r.matrix[j][i]);
            EXPECT_GE(r.matrix[i][j], -1);
            EXPECT_LE(r.matrix[i][j], 1);
        }
    }
    EXPECT_NEAR(r.matrix[0][4], 1, 1e-12);
    // About two years of common sessions at 252 a year gives roughly 490 days, comfortably above
    // 400.
    EXPECT_GT(r.n, 400);
    // A single series has no pair to correlate, and a ten-day window leaves too few common days;
    // both answer with a note.
    EXPECT_TRUE(correlation_matrix({series[0]}, 0, end_2026).note);
    EXPECT_TRUE(correlation_matrix(series, end_2026 - 10, end_2026).note) << "too few common days";
}

// Data with known answers: a simulated GARCH(1,1) process, white noise and an AR(1) series.
TEST(QuantStatistics, ModelsRecoverKnownProcesses) {
    std::mt19937_64 rng(2024);
    std::normal_distribution<double> z(0, 1);
    const double omega = 2e-6, alpha = 0.08, beta = 0.9;
    Column garch_returns, noise, ar;
    // Variance starts at its long-run level, ω / (1 − α − β) = 2e-6 / 0.02 = 1e-4, a daily
    // volatility of 1%.
    double variance = omega / (1 - alpha - beta), previous = 0;
    for (int i = 0; i < 4000; ++i) {
        const double e = std::sqrt(variance) * z(rng);
        garch_returns.push_back(e);
        // The GARCH recursion feeds on the shock just drawn, so volatility clusters.
        variance = omega + alpha * e * e + beta * variance;
        noise.push_back(0.01 * z(rng));
        // An AR(1) with coefficient 0.6, which the lag-1 autocorrelation check below expects to
        // recover.
        previous = 0.6 * previous + 0.01 * z(rng);
        ar.push_back(previous);
    }
    const GarchFit fit = garch11(garch_returns);
    ASSERT_TRUE(fit.ok) << fit.note;
    EXPECT_NEAR(fit.alpha, alpha, 0.03);
    EXPECT_NEAR(fit.beta, beta, 0.04);
    EXPECT_NEAR(fit.persistence, alpha + beta, 0.02);
    // The true long-run annual volatility is √(1e-4 × 252) ≈ 0.159.
    EXPECT_NEAR(fit.long_run_vol_annual, std::sqrt(omega / (1 - alpha - beta) * 252), 0.05);
    // The half-life follows from the fitted persistence; at 0.98 it would be ln 0.5 / ln 0.98 ≈
    // 34.3 days.
    EXPECT_NEAR(fit.half_life_days, std::log(0.5) / std::log(fit.persistence), 1e-9);

    // Constant zero returns give nothing to fit, so the fit fails with a note, and 100 points are
    // too few for any fit.
    const GarchFit flat = garch11(Column(400, 0.0));
    EXPECT_FALSE(flat.ok);
    EXPECT_FALSE(flat.note.empty());
    EXPECT_FALSE(garch11(Column(100, 0.01)).ok) << "too short";

    // White noise has a Hurst exponent near 0.5, and positively autocorrelated AR data scores
    // higher.
    EXPECT_NEAR(hurst_rs(noise), 0.5, 0.1);
    EXPECT_GT(hurst_rs(ar), hurst_rs(noise));
    // Ljung-Box finds no dependence in the noise and overwhelming dependence in the AR series.
    EXPECT_GT(ljung_box_p(noise, 10), 0.01);
    EXPECT_LT(ljung_box_p(ar, 10), 1e-10);
    EXPECT_NEAR(autocorrelation(ar, 1), 0.6, 0.05);
    // The deflated Sharpe's hurdle for 10 unskilled trials approximates the expected maximum
    // of 10 standard normals (1.5388…).
    EXPECT_NEAR(expected_max_sharpe(10, 1), 1.5388, 0.05);
    // A single trial sets no hurdle at all.
    EXPECT_EQ(expected_max_sharpe(1, 1), 0);
    // Quantile type 7 on a published example: numpy.percentile([1, 2, 3, 4], 25) == 1.75.
    EXPECT_DOUBLE_EQ(quantile({4, 1, 3, 2}, 0.25), 1.75);
}

TEST(QuantAnalysis, ReportCarriesEveryFieldThePageReads) {
    const Engine engine(shared_market());
    // The symbol is accepted in lower case and answered upper-cased.
    const auto answer = engine.analyze("aapl", true, a_sunday);
    ASSERT_TRUE(std::holds_alternative<nlohmann::json>(answer));
    const nlohmann::json& j = std::get<nlohmann::json>(answer);
    EXPECT_EQ(j["ok"], true);
    EXPECT_EQ(j["symbol"], "AAPL");
    // 2520 is 10 × 252 sessions.
    EXPECT_EQ(j["bars"], 2520);
    // as_of is the last session that closed before the weekend clock.
    EXPECT_EQ(j["as_of"], "2026-12-11");
    for (const char* key :
         {"close",    "atr14",    "atr_pct", "rsi14",        "sma20",        "sma50",    "sma200",
          "ema12",    "ema26",    "macd",    "macd_signal",  "macd_hist",    "bb_upper", "bb_lower",
          "bb_pct_b", "bb_width", "vwap20",  "momentum_20d", "momentum_63d", "mfi14"})
        EXPECT_TRUE(j["technicals"][key].is_number()) << key;
    // json_pointer lets contains check nested paths, not only top-level keys.
    for (const char* path : {"/stance/label",
                             "/regime/label",
                             "/regime/vol_percentile",
                             "/trend/drift_annual",
                             "/trend/t_stat",
                             "/trend/p_value",
                             "/volatility/realized_21d",
                             "/volatility/realized_63d",
                             "/volatility/ewma",
                             "/volatility/parkinson_21d",
                             "/volatility/percentile_1y",
                             "/probability/p_up",
                             "/probability/ci95",
                             "/probability/caveat",
                             "/support_resistance/method",
                             "/thinking/p_win",
                             "/thinking/p_win_range",
                             "/thinking/steps",
                             "/core/layers",
                             "/core/factors",
                             "/anomalies/method",
                             "/distribution/histogram/counts",
                             "/distribution/var95_daily",
                             "/garch/ok",
                             "/hurst",
                             "/autocorrelation/ljung_box_p",
                             "/beta/beta",
                             "/probability_in_regime/conditioned_on",
                             "/data_quality/warnings"})
        EXPECT_TRUE(j.contains(nlohmann::json::json_pointer(path))) << path;
    // The chart holds 252 points, and its last point carries a numeric MACD signal.
    EXPECT_EQ(j["chart"].size(), 252u);
    EXPECT_TRUE(j["chart"].back()["macds"].is_number());
    EXPECT_EQ(j["strategies"].size(), strategies().size());
    EXPECT_EQ(j["core"]["layers"].size(), 5u);
    // Every core factor is scaled into [-1, 1].
    for (const auto& [name, factor] : j["core"]["factors"].items()) {
        EXPECT_GE(factor["value"].get<double>(), -1) << name;
        EXPECT_LE(factor["value"].get<double>(), 1) << name;
    }
    // Each point estimate lies inside its own range or confidence interval.
    const double p_win = j["thinking"]["p_win"];
    EXPECT_LE(j["thinking"]["p_win_range"][0].get<double>(), p_win);
    EXPECT_GE(j["thinking"]["p_win_range"][1].get<double>(), p_win);
    // The suggested position never exceeds a quarter of capital.
    EXPECT_LE(j["thinking"]["suggested_max_position"].get<double>(), 0.25);
    const double p_up = j["probability"]["p_up"];
    EXPECT_LE(j["probability"]["ci95"][0].get<double>(), p_up);
    EXPECT_GE(j["probability"]["ci95"][1].get<double>(), p_up);
    // Support levels lie below the price, so their distance is negative.
    for (const auto& level : j["support_resistance"]["support"])
        EXPECT_LT(level["distance_pct"].get<double>(), 0);
    EXPECT_NEAR(j["beta"]["beta"].get<double>(), 1.15, 0.4) << "AAPL is generated with beta 1.15";

    // Without the advanced statistics, none of them is computed or sent.
    const nlohmann::json basic = std::get<nlohmann::json>(engine.analyze("AAPL", false, a_sunday));
    EXPECT_EQ(basic["advanced_included"], false);
    for (const char* key :
         {"distribution", "garch", "hurst", "autocorrelation", "beta", "probability_in_regime"})
        EXPECT_FALSE(basic.contains(key)) << key;
    // The technicals do not depend on the advanced flag.
    EXPECT_EQ(basic["technicals"], j["technicals"]);
}

TEST(QuantAnalysis, ShortHistoryAndUnknownSymbols) {
    const Engine engine(shared_market());
    // Seven weeks after the market's first day: too little for any answer.
    const nlohmann::json early =
        std::get<nlohmann::json>(engine.analyze("MSFT", true, utc("2000-02-22T22:00:00Z")));
    EXPECT_EQ(early["ok"], false);
    EXPECT_NE(early["note"].get<std::string>().find("at least 60"), std::string::npos);
    EXPECT_FALSE(early.contains("technicals"));
    // Half a year: an answer, but no layered decision yet and strategies still warming up.
    const nlohmann::json young =
        std::get<nlohmann::json>(engine.analyze("MSFT", true, utc("2000-07-03T22:00:00Z")));
    EXPECT_EQ(young["ok"], true);
    EXPECT_TRUE(young["core"].is_null());
    EXPECT_FALSE(young.contains("thinking"));
    EXPECT_EQ(young["strategies"][0]["state"], "warming_up");
    EXPECT_TRUE(young["technicals"]["sma200"].is_null());

    // Unknown, empty, path-like and percent-encoded symbols are all refused with 404 rather than
    // 422.
    for (const char* symbol : {"NOPE", "", "../../etc", "A%2FB"}) {
        const auto refused = engine.analyze(symbol, true, a_sunday);
        ASSERT_TRUE(std::holds_alternative<AreaError>(refused)) << symbol;
        EXPECT_EQ(demo::http::status_of(std::get<AreaError>(refused).kind), 404) << symbol;
    }
}

// Builds a default backtest body. update replaces whole top-level values, so a params change
// replaces the params object instead of merging into it.
nlohmann::json request(nlohmann::json changes = nlohmann::json::object()) {
    nlohmann::json body{{"strategy", "selmora_core"},
                        {"symbols", {"AAPL"}},
                        {"range", "1y"},
                        {"initial_capital", 100000},
                        {"cost_bps", 1},
                        {"slippage_bps", 5},
                        {"risk_per_trade_pct", 1},
                        {"params", nlohmann::json::object()}};
    body.update(changes);
    return body;
}

// Reduces a result to a short code. An answer reads "ok" or "not ok" from its ok field, and a
// missing field counts as ok. A refusal reads its status and the error of an object detail, or its
// status and the whole dump of an array detail.
std::string refusal_code(const Result<nlohmann::json>& r) {
    if (!std::holds_alternative<AreaError>(r))
        return std::get<nlohmann::json>(r).value("ok", true) ? "ok" : "not ok";
    const AreaError& e = std::get<AreaError>(r);
    if (e.detail.is_object())
        return std::to_string(demo::http::status_of(e.kind)) + " " + e.detail.value("error", "");
    return std::to_string(demo::http::status_of(e.kind)) + " " + e.detail.dump();
}

TEST(QuantRequests, PlanLimitsHoldWhateverTheClientSends) {
    const Engine engine(shared_market());
    const nlohmann::json three = request({{"symbols", {"AAPL", "msft", "JPM"}}});
    // range, symbols, walk-forward, compare, Monte Carlo, correlation, custom parameters
    const PlanLimits basic{"1y", 1, false, false, false, false, false};
    // The middle plan allows walk-forward, compare and custom parameters, but neither Monte Carlo
    // nor correlation.
    const PlanLimits middle{"2y", 5, true, true, false, false, true};
    const PlanLimits full{"10y", 40, true, true, true, true, true};
    struct Case {
        const char* what;
        const PlanLimits& plan;
        std::function<Result<nlohmann::json>(const PlanLimits&)> call;
        std::string expected;
    } cases[] = {
        {"backtest", basic, [&](auto& p) { return engine.backtest(request(), p, a_sunday); }, "ok"},
        {"a longer range", basic,
         [&](auto& p) {
             // A disabled feature or a longer range answers upgrade_required, while too many
             // symbols answers limit_reached.
             return engine.backtest(request({{"range", "2y"}}), p, a_sunday);
         },
         "403 upgrade_required"},
        {"more symbols", basic, [&](auto& p) { return engine.backtest(three, p, a_sunday); },
         "403 limit_reached"},
        {"walk-forward off", basic, [&](auto& p) { return engine.walk_forward(request(), p, a_sunday); },
         "403 upgrade_required"},
        {"compare off", basic,
         [&](auto& p) {
             return engine.compare(request({{"strategies", {"trend_ema", "macd_trend"}}}), p, a_sunday);
         },
         "403 upgrade_required"},
        {"custom parameters off", basic,
         [&](auto& p) {
             return engine.backtest(request({{"params", {{"rsi_max", 75}}}}), p, a_sunday);
         },
         "403 upgrade_required"},
        {"within every limit", middle,
         [&](auto& p) {
             // Three symbols over 2y fit the middle plan's 5 symbols and 2y range.
             return engine.backtest(request({{"symbols", {"AAPL", "MSFT", "JPM"}}, {"range", "2y"}}), p,
                                    a_sunday);
         },
         "ok"},
        {"custom parameters on", middle,
         [&](auto& p) {
             return engine.backtest(request({{"params", {{"rsi_max", 75}}}}), p, a_sunday);
         },
         "ok"},
        {"5 years on a 2-year plan", middle,
         [&](auto& p) {
             // Walk-forward is enabled on this plan, but the range check still refuses 5y_daily.
             return engine.walk_forward(request({{"range", "5y_daily"}}), p, a_sunday);
         },
         "403 upgrade_required"},
        {"correlation off", middle,
         [&](auto& p) { return engine.correlation("AAPL,MSFT", "1y", p, a_sunday); }, "403 upgrade_required"},
        {"Monte Carlo off", middle, [&](auto& p) { return engine.monte_carlo(request(), 1000, p, a_sunday); },
         "403 upgrade_required"},
        {"correlation on", full,
         [&](auto& p) { return engine.correlation("aapl, msft,,JPM", "5y_daily", p, a_sunday); }, "ok"},
        {"Monte Carlo on", full, [&](auto& p) { return engine.monte_carlo(three, 1000, p, a_sunday); }, "ok"},
        {"41 symbols", full,
         [&](auto& p) {
             // The first 41 instruments are one more than the full plan's 40.
             nlohmann::json symbols = nlohmann::json::array();
             for (std::size_t i = 0; i < 41; ++i)
                 symbols.push_back(market::Market::instruments()[i].symbol);
             return engine.backtest(request({{"symbols", symbols}}), p, a_sunday);
         },
         "403 limit_reached"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal_code(c.call(c.plan)), c.expected) << c.what;

    // The limits are read from the account's features.
    const PlanLimits free = plan_limits(auth::features_for(auth::Plan::free));
    EXPECT_EQ(free.backtest_range, auth::features_for(auth::Plan::free).backtest_range);
    EXPECT_EQ(free.max_backtest_symbols, auth::features_for(auth::Plan::free).max_backtest_symbols);
    EXPECT_EQ(plan_limits(auth::features_for(auth::Plan::ultra)).monte_carlo,
              auth::features_for(auth::Plan::ultra).monte_carlo);
}

TEST(QuantRequests, BadInputsAreRefusedWithAClearDetail) {
    const Engine engine(shared_market());
    const PlanLimits ultra = plan_limits(auth::features_for(auth::Plan::ultra));
    struct Case {
        nlohmann::json changes;
        std::string field, words;
    } cases[] = {
        {{{"symbols", {"AAPL", "ZZZZ"}}}, "symbols", "Unknown symbol: ZZZZ."},
        {{{"symbols", nlohmann::json::array()}}, "symbols", "at least one symbol"},
        {{{"symbols", "AAPL"}}, "symbols", "list of tickers"},
        {{{"strategy", "martingale"}}, "strategy", "Unknown strategy: martingale"},
        {{{"params", {{"rsi_max", 99}}}}, "params", "rsi_max must be between 55 and 85"},
        {{{"params", {{"leverage", 3}}}}, "params", "has no parameter leverage"},
        {{{"params", {{"momentum_days", 30.5}}}}, "params", "whole number"},
        {{{"strategy", "trend_ema"}, {"params", {{"fast", 40}, {"slow", 30}}}},
         "params",
         "fast must be below slow"},
        {{{"initial_capital", 0}}, "initial_capital", "above 0"},
        {{{"initial_capital", -5}}, "initial_capital", "above 0"},
        {{{"cost_bps", -1}}, "cost_bps", "between 0 and 100"},
        {{{"risk_per_trade_pct", 0}}, "risk_per_trade_pct", "between 0.05 and 5"},
        {{{"range", "forever"}}, "range", "range must be one of"},
        {{{"initial_capital", "lots"}}, "initial_capital", "must be a number"},
    };
    for (const Case& c : cases) {
        // The ultra plan allows everything, so each refusal comes from validation rather than from
        // a plan limit.
        const auto r = engine.backtest(request(c.changes), ultra, a_sunday);
        ASSERT_TRUE(std::holds_alternative<AreaError>(r)) << c.changes.dump();
        const AreaError& e = std::get<AreaError>(r);
        EXPECT_EQ(demo::http::status_of(e.kind), 422) << c.changes.dump();
        // A validation refusal is an array of entries; loc[1] of the first one names the field and
        // msg holds the explanation.
        ASSERT_TRUE(e.detail.is_array()) << e.detail.dump();
        EXPECT_EQ(e.detail[0]["loc"][1], c.field) << c.changes.dump();
        EXPECT_NE(e.detail[0]["msg"].get<std::string>().find(c.words), std::string::npos) << e.detail.dump();
    }
    // A path count of 10 is too few and 1,000,000 too many; both are refused with 422.
    EXPECT_EQ(refusal_code(engine.monte_carlo(request(), 10, ultra, a_sunday)).substr(0, 3), "422");
    EXPECT_EQ(refusal_code(engine.monte_carlo(request(), 1000000, ultra, a_sunday)).substr(0, 3), "422");
    // A comparison of a single strategy is refused, as is a body that is not an object.
    EXPECT_EQ(
        refusal_code(engine.compare(request({{"strategies", {"trend_ema"}}}), ultra, a_sunday)).substr(0, 3),
        "422");
    EXPECT_EQ(refusal_code(engine.backtest(nlohmann::json::array(), ultra, a_sunday)).substr(0, 3), "422");
    // Before the market has a year of bars: an answer without a result, never a failure.
    const nlohmann::json early =
        std::get<nlohmann::json>(engine.backtest(request(), ultra, utc("2000-01-10T22:00:00Z")));
    EXPECT_EQ(early["ok"], false);
    EXPECT_FALSE(early["note"].get<std::string>().empty());
}

TEST(QuantRequests, EachCallAnswersTheShapeThePageReads) {
    const Engine engine(shared_market());
    const PlanLimits ultra = plan_limits(auth::features_for(auth::Plan::ultra));
    const nlohmann::json body = request({{"symbols", {"AAPL", "MSFT"}}, {"range", "5y_daily"}});

    const nlohmann::json list = engine.strategies();
    // Seven strategies are listed, with selmora_core first and needing 275 warm-up bars.
    ASSERT_EQ(list["strategies"].size(), 7u);
    EXPECT_EQ(list["strategies"][0]["key"], "selmora_core");
    EXPECT_EQ(list["strategies"][0]["warmup_bars"], 275);
    // Each parameter's default lies within its own min and max.
    for (const auto& d : list["strategies"])
        for (const auto& [name, p] : d["params"].items())
            EXPECT_TRUE(p["min"] <= p["default"] && p["default"] <= p["max"]) << d["key"] << " " << name;

    const nlohmann::json bt = std::get<nlohmann::json>(engine.backtest(body, ultra, a_sunday));
    for (const char* key : {"title", "window", "metrics", "equity_curve", "benchmark_curve", "drawdown_curve",
                            "trades", "data_quality", "caveats"})
        EXPECT_TRUE(bt.contains(key)) << key;
    for (const char* key :
         {"total_return", "cagr", "sharpe", "sortino", "max_drawdown", "max_drawdown_days", "win_rate",
          "trades", "profit_factor", "avg_trade_return", "avg_bars_held", "psr", "dsr", "trials",
          "costs_paid", "exposure_pct", "benchmark", "edge_verdict", "exits"})
        EXPECT_TRUE(bt["metrics"].contains(key)) << key;
    EXPECT_FALSE(bt["trades"].empty());
    // Trades in the answer omit bars_held.
    EXPECT_FALSE(bt["trades"][0].contains("bars_held"));
    EXPECT_TRUE(bt["metrics"]["benchmark"]["beta"].is_number());

    const nlohmann::json wf = std::get<nlohmann::json>(engine.walk_forward(body, ultra, a_sunday));
    for (const char* path : {"/segments/train/start", "/segments/test/end", "/train/best/sharpe",
                             "/validation/sharpe", "/out_of_sample/edge_verdict/level", "/trials",
                             "/chosen_params/rsi_max", "/train_validation_rank_correlation",
                             "/sharpe_degradation_train_to_test", "/method", "/test/equity_curve"})
        EXPECT_TRUE(wf.contains(nlohmann::json::json_pointer(path))) << path;

    const nlohmann::json cmp = std::get<nlohmann::json>(engine.compare(
        request({{"strategies", {"selmora_core", "trend_ema", "macd_trend"}}}), ultra, a_sunday));
    ASSERT_EQ(cmp["rows"].size(), 3u);
    EXPECT_EQ(cmp["rows"][1]["strategy"], "trend_ema");
    EXPECT_TRUE(cmp["benchmark_curve"].is_array());
    // Each row's equity curve has the benchmark curve's length, so they share one day axis.
    EXPECT_EQ(cmp["rows"][0]["equity_curve"].size(), cmp["benchmark_curve"].size());

    const nlohmann::json mc = std::get<nlohmann::json>(engine.monte_carlo(body, 1000, ultra, a_sunday));
    EXPECT_EQ(mc["monte_carlo"]["paths"], 1000);
    // Two identical requests give identical Monte Carlo answers.
    EXPECT_EQ(mc, std::get<nlohmann::json>(engine.monte_carlo(body, 1000, ultra, a_sunday)))
        << "same request, same answer";
    EXPECT_TRUE(mc["metrics"]["total_return"].is_number());

    const nlohmann::json corr =
        std::get<nlohmann::json>(engine.correlation("AAPL,MSFT,XOM", "2y", ultra, a_sunday));
    // Symbols are echoed in the order they were requested.
    EXPECT_EQ(corr["symbols"], nlohmann::json({"AAPL", "MSFT", "XOM"}));
    EXPECT_EQ(corr["matrix"].size(), 3u);
    // Enough common days leave the answer without a note.
    EXPECT_FALSE(corr.contains("note"));
}

} // namespace
} // namespace selmora::demo::quant
