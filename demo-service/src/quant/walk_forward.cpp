/*
 * Walk-forward test of one strategy over several symbols. The union of trading days in the
 * backtest window is split 60/20/20 into train, validation and test segments. Every grid parameter
 * set is simulated on train and validation, using series cut off at the validation end. The set
 * chosen from the three best train Sharpes by validation Sharpe is then run once on the full
 * series over the test segment. All reported metrics are deflated for the whole grid.
 */
#include "quant/walk_forward.hpp"

#include "quant/statistics.hpp"

#include <algorithm>
#include <numeric>

namespace selmora::demo::quant {

void to_json(nlohmann::json& j, const WalkForwardResult& r) {
    // A failed run serialises only the flag and the reason, since the other fields were never
    // filled.
    if (!r.ok) {
        j = nlohmann::json{{"ok", false}, {"note", r.note}};
        return;
    }
    j = nlohmann::json{{"ok", true},
                       {"segments", r.segments},
                       {"train", {{"best", r.train_best}}},
                       {"validation", r.validation},
                       {"out_of_sample", r.out_of_sample},
                       {"trials", r.trials},
                       {"chosen_params", r.chosen_params},
                       {"train_validation_rank_correlation", r.train_validation_rank_correlation},
                       {"sharpe_degradation_train_to_test", r.sharpe_degradation_train_to_test},
                       {"method", r.method},
                       {"test", r.test}};
}

namespace {

// `core` is either empty, and strategy_signals then builds its own columns, or parallel to
// `series`, pairing by index k.
std::vector<Signals> signals_for(const StrategyDescriptor& d, const std::vector<Series>& series,
                                 const Params& p, const std::vector<CoreColumns>& core) {
    std::vector<Signals> out;
    out.reserve(series.size());
    for (std::size_t k = 0; k < series.size(); ++k)
        out.push_back(strategy_signals(d, series[k], p, core.empty() ? nullptr : &core[k]));
    return out;
}

// settings is taken by value so that setting the window does not change the caller's copy; inputs
// hold pointers into series and signals, which the caller keeps alive through simulate.
BacktestRun run_on(const std::vector<Series>& series, const std::vector<Signals>& signals,
                   const Series* benchmark, BacktestSettings settings, DayNumber from, DayNumber through) {
    std::vector<SymbolInput> inputs;
    for (std::size_t k = 0; k < series.size(); ++k)
        inputs.push_back({&series[k], &signals[k]});
    settings.from = from;
    settings.through = through;
    return simulate(inputs, benchmark, settings);
}

} // namespace

WalkForwardResult walk_forward(const StrategyDescriptor& d, const std::vector<Series>& series,
                               const Series* benchmark, const BacktestSettings& settings) {
    WalkForwardResult r;
    // Days from all symbols inside the window are merged, sorted and deduplicated, so a day traded
    // by any one symbol counts once.
    std::vector<DayNumber> days;
    for (const Series& s : series)
        for (DayNumber day : s.day)
            if (day >= settings.from && day <= settings.through)
                days.push_back(day);
    std::sort(days.begin(), days.end());
    days.erase(std::unique(days.begin(), days.end()), days.end());
    if (days.size() < min_walk_forward_days) {
        r.ok = false;
        r.note = "Walk-forward needs at least " + std::to_string(min_walk_forward_days) +
                 " trading days in the window; this one has " + std::to_string(days.size()) + ".";
        return r;
    }
    // Integer splits: with 500 days, a = 300 and b = 400, so train is days[0..299], validation
    // days[300..399] and test days[400..499].
    const std::size_t a = days.size() * 6 / 10, b = days.size() * 8 / 10;
    const DayNumber train_from = days.front(), train_to = days[a - 1], validation_from = days[a],
                    validation_to = days[b - 1], test_from = days[b], test_to = days.back();
    auto window = [](DayNumber x, DayNumber y) {
        return DateWindow{market::format_date(x), market::format_date(y)};
    };
    r.segments = {window(train_from, train_to), window(validation_from, validation_to),
                  window(test_from, test_to)};

    // The choice sees bars through the validation period's end and no further.
    std::vector<Series> known;
    known.reserve(series.size());
    for (const Series& s : series)
        known.push_back(slice(s, std::numeric_limits<DayNumber>::min(), validation_to));
    const Series known_benchmark =
        benchmark ? slice(*benchmark, std::numeric_limits<DayNumber>::min(), validation_to) : Series{};
    const Series* known_benchmark_ptr = benchmark ? &known_benchmark : nullptr;
    std::vector<CoreColumns> core;
    // Core columns are built once per truncated series and shared by all grid sets, which differ
    // only in thresholds.
    if (d.key == "selmora_core")
        for (const Series& s : known)
            core.push_back(core_columns(s));

    const std::vector<Params> grid = parameter_grid(d);
    std::vector<BacktestRun> train_runs, validation_runs;
    for (const Params& p : grid) {
        // One signal computation per set serves both its train run and its validation run.
        const auto signals = signals_for(d, known, p, core);
        train_runs.push_back(run_on(known, signals, known_benchmark_ptr, settings, train_from, train_to));
        validation_runs.push_back(
            run_on(known, signals, known_benchmark_ptr, settings, validation_from, validation_to));
        r.train_sharpes.push_back(daily_sharpe(train_runs.back().daily_returns));
        r.validation_sharpes.push_back(daily_sharpe(validation_runs.back().daily_returns));
    }
    r.trials = static_cast<int>(grid.size());
    // Variance of the train Sharpes across sets (n − 1 denominator), fed to the deflated Sharpe; a
    // single set has no spread, so it uses zero.
    const double trial_variance = grid.size() > 1 ? std::pow(sample_sd(r.train_sharpes), 2) : 0;

    std::vector<std::size_t> order(grid.size());
    std::iota(order.begin(), order.end(), 0);
    // Descending by train Sharpe; stable_sort keeps grid order for ties.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t x, std::size_t y) { return r.train_sharpes[x] > r.train_sharpes[y]; });
    // Among the top three by train Sharpe, only a strictly higher validation Sharpe displaces the
    // earlier pick. Example: validation Sharpes 0.3, 0.5, 0.5 in train order choose the second.
    std::size_t chosen = order.front();
    for (std::size_t i = 1; i < std::min<std::size_t>(3, order.size()); ++i)
        if (r.validation_sharpes[order[i]] > r.validation_sharpes[chosen])
            chosen = order[i];
    r.chosen_params = grid[chosen];
    r.train_validation_rank_correlation = num(spearman(r.train_sharpes, r.validation_sharpes));

    BacktestSettings test_settings = settings;
    test_settings.trials = r.trials;
    test_settings.trial_sharpe_variance = trial_variance;
    // The test run uses the full series, so indicators warm up on history before test_from; an
    // empty core vector makes strategy_signals build its own columns.
    const auto test_signals = signals_for(d, series, r.chosen_params, {});
    BacktestRun test = run_on(series, test_signals, benchmark, test_settings, test_from, test_to);
    test.result.title = d.title + ", test period";

    // Every segment's deflated Sharpe is charged for the whole grid.
    auto charged = [&](const BacktestRun& run) {
        // Recomputes metrics with the grid's trial count and variance. Costs, exposure and the
        // benchmark are copied from the simulation, and the verdict is redone because it depends
        // on the recomputed metrics.
        Metrics m = performance(run.days, run.equity, settings.initial_capital, run.result.trades, r.trials,
                                trial_variance);
        m.costs_paid = run.result.metrics.costs_paid;
        m.exposure_pct = run.result.metrics.exposure_pct;
        m.benchmark = run.result.metrics.benchmark;
        m.edge_verdict = edge_verdict(m);
        return m;
    };
    r.train_best = charged(train_runs[chosen]);
    r.validation = charged(validation_runs[chosen]);
    r.out_of_sample = test.result.metrics;
    r.test = std::move(test.result);
    // Negative when the test Sharpe falls below the chosen set's train Sharpe.
    r.sharpe_degradation_train_to_test = r.out_of_sample.sharpe - r.train_best.sharpe;
    r.method = "Walk-forward: " + std::to_string(r.trials) +
               " parameter sets run on the first 60% of the window, the three best by Sharpe compared on the "
               "next 20%, the best of those reported once on the last 20%; deflated Sharpe charged for all " +
               std::to_string(r.trials) + " sets";
    return r;
}

} // namespace selmora::demo::quant
