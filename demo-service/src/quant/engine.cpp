/*
 * Serves each research call in the same order: parse the body or query, check it against the plan
 * and the market's symbols with check_lab_request, load the window with load, then run the quant
 * routine and turn its record into JSON. Parse and check failures come back as an AreaError. A
 * loaded window with too little history comes back as a normal JSON answer from not_ok, except in
 * correlation, which passes the loaded series to correlation_matrix whatever the note says. The
 * only state is the const market reference, so calls do not depend on one another.
 */
#include "quant/engine.hpp"

#include "quant/analysis.hpp"
#include "quant/backtest.hpp"
#include "quant/correlation.hpp"
#include "quant/monte_carlo.hpp"
#include "quant/walk_forward.hpp"

#include <algorithm>

namespace selmora::demo::quant {
namespace {

// Calendar days of bars loaded before a window for the indicators' warm-up (275 bars and then some).
constexpr DayNumber warmup_days = 450;
// Fewest bars each symbol must have inside the window.
constexpr std::size_t min_window_bars = 20;

// When note is empty, benchmark holds SPY, because the one path that leaves benchmark empty also
// sets note; callers rely on this when they dereference benchmark after checking note.
struct Loaded {
    std::vector<Series> series;
    std::optional<Series> benchmark;
    DayNumber from = 0, through = 0;
    std::optional<std::string> note; // too little history
};

// The window ends on SPY's last bar day and reaches back range_days(range) days, or 365 when the
// range is not recognised: through = 1000 and range 365 give from = 636, and each symbol's bars
// are fetched from day 186 onward for warm-up. Every symbol is loaded even after one is found
// short.
Loaded load(const market::Market& market, const std::vector<std::string>& symbols, std::string_view range,
            market::TimePoint now) {
    Loaded l;
    const auto spy = market.daily_bars("SPY", now);
    if (!spy || spy->empty()) {
        l.note = "The market has no history yet.";
        return l;
    }
    l.through = spy->back().day;
    l.from = l.through - range_days(range).value_or(365) + 1;
    l.benchmark = make_series("SPY", *spy);
    for (const std::string& symbol : symbols) {
        const auto bars = market.daily_bars(symbol, now, l.from - warmup_days);
        // A symbol with no bars becomes an empty series, which counts 0 bars in the window and so
        // sets the note.
        Series s = make_series(symbol, bars.value_or(std::vector<market::Bar>{}));
        const auto in_window =
            static_cast<std::size_t>(s.day.end() - std::lower_bound(s.day.begin(), s.day.end(), l.from));
        // Only the first short symbol is named in the note.
        if (in_window < min_window_bars && !l.note)
            l.note = "Too little history for " + symbol + ": " + std::to_string(in_window) +
                     " daily bars in the range, at least " + std::to_string(min_window_bars) + " needed.";
        l.series.push_back(std::move(s));
    }
    return l;
}

// Returned as a successful Result carrying "ok": false, not as an AreaError.
nlohmann::json not_ok(const std::string& note) {
    return nlohmann::json{{"ok", false}, {"note", note}};
}

// Costs, capital and risk come from the request; the window always comes from the loaded data, so
// every run shares load's dates.
BacktestSettings settings_of(const LabRequest& r, const Loaded& l) {
    BacktestSettings s;
    s.initial_capital = r.initial_capital;
    s.cost_bps = r.cost_bps;
    s.slippage_bps = r.slippage_bps;
    s.risk_per_trade_pct = r.risk_per_trade_pct;
    s.from = l.from;
    s.through = l.through;
    return s;
}

// The same request always gives the same Monte Carlo paths.
std::uint64_t request_seed(const LabRequest& r, long long paths) {
    std::string key = r.strategy + "|" + r.range + "|" + std::to_string(paths);
    for (const auto& s : r.symbols)
        key += "|" + s;
    for (const auto& [name, value] : r.params)
        key += "|" + name + "=" + std::to_string(value);
    key += "|" + std::to_string(r.initial_capital) + "|" + std::to_string(r.cost_bps) + "|" +
           std::to_string(r.slippage_bps) + "|" + std::to_string(r.risk_per_trade_pct);
    return market::symbol_key(key);
}

} // namespace

nlohmann::json Engine::strategies() const {
    return nlohmann::json{{"strategies", quant::strategies()}};
}

Result<nlohmann::json> Engine::analyze(std::string_view symbol, bool advanced_included,
                                       market::TimePoint now) const {
    // Uppercases ASCII letters only, so "spy" and "SPY" name the same symbol.
    std::string upper(symbol);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    if (!m_market.has_symbol(upper))
        return unknown_symbol(upper);
    const auto bars = m_market.daily_bars(upper, now);
    const auto spy = m_market.daily_bars("SPY", now);
    const Series s = make_series(upper, bars.value_or(std::vector<market::Bar>{}));
    // If SPY has no bars, the benchmark is an empty series rather than a missing one.
    const Series benchmark = make_series("SPY", spy.value_or(std::vector<market::Bar>{}));
    // The report is dated by the Eastern calendar day of now.
    return nlohmann::json(quant::analyze(s, &benchmark, advanced_included, market::to_eastern(now).day));
}

Result<nlohmann::json> Engine::backtest(const nlohmann::json& body, const PlanLimits& plan,
                                        market::TimePoint now) const {
    auto parsed = parse_lab_request(body);
    if (auto* e = std::get_if<AreaError>(&parsed))
        return *e;
    const LabRequest& r = std::get<LabRequest>(parsed);
    if (auto e = check_lab_request(r, LabMode::backtest, plan,
                                   [&](std::string_view s) { return m_market.has_symbol(s); }))
        return *e;
    const Loaded l = load(m_market, r.symbols, r.range, now);
    if (l.note)
        return not_ok(*l.note);
    // find_strategy's result is dereferenced without a test, so the strategy key must be known by
    // this point.
    const StrategyDescriptor& d = *find_strategy(r.strategy);
    // with_defaults fills in any parameter the request left out.
    BacktestRun run = run_backtest(d, with_defaults(d, r.params), l.series, &*l.benchmark, settings_of(r, l));
    nlohmann::json out = run.result;
    out["ok"] = true;
    return out;
}

Result<nlohmann::json> Engine::walk_forward(const nlohmann::json& body, const PlanLimits& plan,
                                            market::TimePoint now) const {
    auto parsed = parse_lab_request(body);
    if (auto* e = std::get_if<AreaError>(&parsed))
        return *e;
    LabRequest r = std::get<LabRequest>(parsed);
    // The parameters are cleared before the check, so any the client sent are neither validated
    // nor used.
    r.params.clear(); // walk-forward chooses its own parameters
    if (auto e = check_lab_request(r, LabMode::walk_forward, plan,
                                   [&](std::string_view s) { return m_market.has_symbol(s); }))
        return *e;
    const Loaded l = load(m_market, r.symbols, r.range, now);
    if (l.note)
        return not_ok(*l.note);
    return nlohmann::json(
        quant::walk_forward(*find_strategy(r.strategy), l.series, &*l.benchmark, settings_of(r, l)));
}

Result<nlohmann::json> Engine::compare(const nlohmann::json& body, const PlanLimits& plan,
                                       market::TimePoint now) const {
    auto parsed = parse_lab_request(body);
    if (auto* e = std::get_if<AreaError>(&parsed))
        return *e;
    LabRequest r = std::get<LabRequest>(parsed);
    // Compare runs every strategy named in r.strategies with defaults only, so request parameters
    // are dropped here too.
    r.params.clear();
    if (auto e = check_lab_request(r, LabMode::compare, plan,
                                   [&](std::string_view s) { return m_market.has_symbol(s); }))
        return *e;
    const Loaded l = load(m_market, r.symbols, r.range, now);
    if (l.note)
        return not_ok(*l.note);
    nlohmann::json rows = nlohmann::json::array();
    std::optional<std::vector<EquityPoint>> benchmark_curve;
    for (const std::string& key : r.strategies) {
        const StrategyDescriptor& d = *find_strategy(key);
        BacktestRun run = run_backtest(d, with_defaults(d, {}), l.series, &*l.benchmark, settings_of(r, l));
        // The benchmark curve is taken from the first run only, since every run shares the same
        // bars and window. With no strategies, rows stay empty and the curve is written as null.
        if (!benchmark_curve)
            benchmark_curve = run.result.benchmark_curve;
        rows.push_back({{"strategy", d.key},
                        {"title", d.title},
                        {"equity_curve", run.result.equity_curve},
                        {"metrics", run.result.metrics}});
    }
    return nlohmann::json{{"ok", true},
                          {"rows", rows},
                          {"benchmark_curve", benchmark_curve},
                          {"note",
                           "Each strategy with its default parameters on the same bars, costs and window; "
                           "the benchmark buys and holds SPY."}};
}

Result<nlohmann::json> Engine::monte_carlo(const nlohmann::json& body, long long paths,
                                           const PlanLimits& plan, market::TimePoint now) const {
    auto parsed = parse_lab_request(body);
    if (auto* e = std::get_if<AreaError>(&parsed))
        return *e;
    const LabRequest& r = std::get<LabRequest>(parsed);
    if (auto e = check_lab_request(r, LabMode::monte_carlo, plan,
                                   [&](std::string_view s) { return m_market.has_symbol(s); }))
        return *e;
    // The path count is checked before loading, and the later cast to int depends on check_paths
    // having bounded it.
    if (auto e = check_paths(paths))
        return *e;
    const Loaded l = load(m_market, r.symbols, r.range, now);
    if (l.note)
        return not_ok(*l.note);
    const StrategyDescriptor& d = *find_strategy(r.strategy);
    const BacktestRun run =
        run_backtest(d, with_defaults(d, r.params), l.series, &*l.benchmark, settings_of(r, l));
    return nlohmann::json{{"ok", true},
                          {"monte_carlo", quant::monte_carlo(run.trade_returns, static_cast<int>(paths),
                                                             request_seed(r, paths))},
                          {"metrics", run.result.metrics}};
}

Result<nlohmann::json> Engine::correlation(std::string_view symbols, std::string_view range,
                                           const PlanLimits& plan, market::TimePoint now) const {
    auto parsed = parse_correlation_query(symbols, range);
    if (auto* e = std::get_if<AreaError>(&parsed))
        return *e;
    const LabRequest& r = std::get<LabRequest>(parsed);
    if (auto e = check_lab_request(r, LabMode::correlation, plan,
                                   [&](std::string_view s) { return m_market.has_symbol(s); }))
        return *e;
    const Loaded l = load(m_market, r.symbols, r.range, now);
    // The load note is not checked here. When SPY has no bars, series is empty and from and
    // through stay 0.
    return nlohmann::json(correlation_matrix(l.series, l.from, l.through));
}

} // namespace selmora::demo::quant
