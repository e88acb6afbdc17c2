// The quantitative engine on the simulated market, each call against a floor that walks the
// same bars once computing a buy-and-hold equity curve: the ratio says how much the engine's
// work costs beyond touching the data.
#include "market/market.hpp"
#include "quant/analysis.hpp"
#include "quant/backtest.hpp"
#include "quant/monte_carlo.hpp"
#include "quant/walk_forward.hpp"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace selmora::demo;
using namespace selmora::demo::quant;

// ten_years is the window length in calendar days. warmup is how many extra days of bars each
// series loads before the window starts.
constexpr DayNumber ten_years = 3652, warmup = 450;

// Built once and shared by every benchmark; only data() writes it.
struct Data {
    std::vector<Series> stocks; // 30 stocks: ten years and the warm-up before them
    Series spy;
    Series one; // AAPL, the analysis subject: ten years and more
    DayNumber from = 0, through = 0;
};

const Data& data() {
    // A function-local static is initialised once. The first benchmark calls data() before its
    // timed loop, so bar generation is never timed.
    static const Data d = [] {
        Data out;
        static const market::Market market(1);
        const auto now = std::chrono::system_clock::time_point(
            std::chrono::seconds(market::day_number(2026, 12, 13) * 86400 + 15 * 3600));
        const auto spy = *market.daily_bars("SPY", now);
        // The window ends on SPY's last bar and spans exactly ten_years days inclusive: from =
        // through − 3652 + 1.
        out.through = spy.back().day;
        out.from = out.through - ten_years + 1;
        out.spy = make_series("SPY", *market.daily_bars("SPY", now, out.from - warmup));
        out.one = make_series("AAPL", *market.daily_bars("AAPL", now));
        // Takes the first 30 stocks in instrument order, so every run benchmarks the same set.
        for (const auto& i : market::Market::instruments()) {
            if (i.kind != "stock")
                continue;
            out.stocks.push_back(make_series(i.symbol, *market.daily_bars(i.symbol, now, out.from - warmup)));
            if (out.stocks.size() == 30)
                break;
        }
        return out;
    }();
    return d;
}

BacktestSettings ten_year_window() {
    BacktestSettings s;
    s.from = data().from;
    s.through = data().through;
    return s;
}

// The floor: one pass over the bars, an equal-weight buy-and-hold curve over their days.
Column buy_and_hold_floor(const std::vector<const Series*>& series, DayNumber from) {
    // Walks the first series' days. Each other series' cursor advances over all bars up to that
    // day, so a series with a missing day reuses its last close. Shares are bought once, on a
    // series' first positive close. Example: 30 series at a close of 50 buy 100000 / 30 / 50 ≈
    // 66.67 shares each.
    Column equity;
    std::vector<std::size_t> cursor(series.size(), 0);
    std::vector<double> shares(series.size(), 0), last(series.size(), 0);
    const Series& calendar = *series.front();
    for (std::size_t t = 0; t < calendar.size(); ++t) {
        const DayNumber day = calendar.day[t];
        // Skipped days leave cursors in place; the first day at or after from catches each cursor
        // up.
        if (day < from)
            continue;
        double value = 0;
        for (std::size_t k = 0; k < series.size(); ++k) {
            const Series& s = *series[k];
            while (cursor[k] < s.size() && s.day[cursor[k]] <= day)
                last[k] = s.c[cursor[k]++];
            if (shares[k] == 0 && last[k] > 0)
                shares[k] = 100000.0 / static_cast<double>(series.size()) / last[k];
            value += shares[k] * last[k];
        }
        equity.push_back(value);
    }
    return equity;
}

std::vector<const Series*> stock_pointers() {
    std::vector<const Series*> out;
    for (const Series& s : data().stocks)
        out.push_back(&s);
    return out;
}

void BM_Analyze_1x10y(benchmark::State& state) {
    const Data& d = data();
    const DayNumber today = d.through + 2;
    for (auto _ : state) {
        AnalysisReport r = analyze(d.one, &d.spy, true, today);
        benchmark::DoNotOptimize(r.bars);
    }
}

void BM_Floor_1x10y(benchmark::State& state) {
    const Data& d = data();
    // Limits the floor to the last max_analysis_bars bars of AAPL, so it needs at least that many
    // bars.
    const Series tail = slice(d.one, d.one.day[d.one.size() - max_analysis_bars], d.one.day.back());
    for (auto _ : state) {
        // A from of 0 skips no days of the tail.
        Column e = buy_and_hold_floor({&tail}, 0);
        benchmark::DoNotOptimize(e.data());
    }
}

void BM_Backtest_30x10y(benchmark::State& state) {
    // Dereferenced unchecked, so the "selmora_core" strategy must be registered.
    const StrategyDescriptor& core = *find_strategy("selmora_core");
    const Params p = with_defaults(core, {});
    for (auto _ : state) {
        BacktestRun run = run_backtest(core, p, data().stocks, &data().spy, ten_year_window());
        benchmark::DoNotOptimize(run.equity.data());
    }
}

void BM_WalkForward_30x10y(benchmark::State& state) {
    const StrategyDescriptor& core = *find_strategy("selmora_core");
    for (auto _ : state) {
        WalkForwardResult r = walk_forward(core, data().stocks, &data().spy, ten_year_window());
        benchmark::DoNotOptimize(r.trials);
    }
}

// The Monte Carlo call: the backtest it resamples, then 1,000 paths.
void BM_MonteCarlo_1000paths_30x10y(benchmark::State& state) {
    const StrategyDescriptor& core = *find_strategy("selmora_core");
    const Params p = with_defaults(core, {});
    for (auto _ : state) {
        BacktestRun run = run_backtest(core, p, data().stocks, &data().spy, ten_year_window());
        MonteCarloSummary m = monte_carlo(run.trade_returns, 1000, 7);
        benchmark::DoNotOptimize(m.prob_loss);
    }
}

// The resampling alone, on that backtest's trades.
void BM_MonteCarloResample_1000paths(benchmark::State& state) {
    const StrategyDescriptor& core = *find_strategy("selmora_core");
    // The backtest runs once outside the loop, so only the resampling is timed. The trades counter
    // reports how many returns it draws from.
    const BacktestRun run =
        run_backtest(core, with_defaults(core, {}), data().stocks, &data().spy, ten_year_window());
    state.counters["trades"] = static_cast<double>(run.trade_returns.size());
    for (auto _ : state) {
        MonteCarloSummary m = monte_carlo(run.trade_returns, 1000, 7);
        benchmark::DoNotOptimize(m.prob_loss);
    }
}

void BM_Floor_30x10y(benchmark::State& state) {
    // The pointer list is built outside timing, leaving only the walk inside.
    const auto series = stock_pointers();
    for (auto _ : state) {
        Column e = buy_and_hold_floor(series, data().from);
        benchmark::DoNotOptimize(e.data());
    }
}

// Each floor is registered just before the calls it bounds.
BENCHMARK(BM_Floor_1x10y)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Analyze_1x10y)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_30x10y)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Backtest_30x10y)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonteCarloResample_1000paths)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonteCarlo_1000paths_30x10y)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkForward_30x10y)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
