/*
 * Runs a daily-bar portfolio simulation and scores it. simulate merges every symbol's trading days
 * in the window, then walks them once: it fills the exit and entry orders decided at the previous
 * close at today's open, checks stops and targets within the bar, records new decisions at the
 * close and marks equity to each symbol's latest close. performance turns the resulting equity
 * curve and trade list into return, risk and trade statistics, benchmark_metrics compares the
 * daily returns with a curve from buy_and_hold, and edge_verdict grades the combined Metrics.
 * run_backtest builds the signals for each series before calling simulate, and data_warnings adds
 * per-symbol notes on the data.
 */
#include "quant/backtest.hpp"

#include "quant/statistics.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace selmora::demo::quant {
namespace {

// The precision comes from the int argument that `%.*f` reads before the value, so 0.9734 with 0
// decimals gives "97%" and with 1 decimal gives "97.3%".
std::string percent_text(double fraction, int decimals = 0) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f%%", decimals, fraction * 100);
    return buffer;
}

std::string two_decimals(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
}

// Per-symbol state that simulate carries across days. qty is zero when flat. The pending fields
// hold a decision made at one close until that symbol's next bar fills it or drops it; days
// without a bar for the symbol leave them untouched.
struct Position {
    long long qty = 0;
    double entry_px = 0, entry_fee = 0, stop = 0, target = 0, equity_at_entry = 0;
    std::size_t entry_index = 0;
    DayNumber entry_day = 0;
    bool pending_entry = false, pending_exit = false;
    const char* pending_reason = "exit signal";
    double pending_stop_distance = 0, pending_target_distance = 0;
};

} // namespace

double daily_sharpe(const Column& r) {
    const double sd = sample_sd(r);
    return r.size() > 1 && sd > 0 ? mean(r) / sd : 0;
}

std::pair<double, int> max_drawdown(const Column& equity) {
    // The peak starts at minus infinity so the first point always becomes the first peak.
    double peak = -std::numeric_limits<double>::infinity(), deepest = 0;
    std::size_t peak_at = 0, deepest_peak_at = 0, deepest_at = 0;
    for (std::size_t i = 0; i < equity.size(); ++i) {
        if (equity[i] > peak) {
            peak = equity[i];
            peak_at = i;
        }
        // Fall from the running peak, for example a peak of 120 and a value of 90 give −0.25.
        const double dd = equity[i] / peak - 1;
        if (dd < deepest) {
            deepest = dd;
            deepest_peak_at = peak_at;
            deepest_at = i;
        }
    }
    // The curve never fell below a running peak, so there is no drawdown and no time under water.
    if (deepest == 0)
        return {0.0, 0};
    // Under water from the peak until the curve first regains it, or to the end.
    std::size_t recovered = equity.size() - 1;
    for (std::size_t i = deepest_at; i < equity.size(); ++i)
        if (equity[i] >= equity[deepest_peak_at]) {
            recovered = i;
            break;
        }
    // The duration is an index difference: a peak at 3 regained at 12 gives 9 bars.
    return {deepest, static_cast<int>(recovered - deepest_peak_at)};
}

Metrics performance(const std::vector<DayNumber>& days, const Column& equity, double initial_capital,
                    const std::vector<BacktestTrade>& trades, int trials, double trial_sharpe_variance) {
    Metrics m;
    // The trial count is kept at least 1, even on the early return, so the deflated ratio never
    // charges for zero trials.
    m.trials = std::max(trials, 1);
    // With no curve or no positive capital, every metric other than trials keeps its default.
    if (equity.empty() || initial_capital <= 0)
        return m;
    Column r;
    r.reserve(equity.size());
    // The first return is measured against the starting capital, so r has exactly one entry per
    // equity point.
    double previous = initial_capital;
    for (double e : equity) {
        r.push_back(e / previous - 1);
        previous = e;
    }
    m.total_return = equity.back() / initial_capital - 1;
    // Calendar years between the first and last day, for example 730.5 days give 2 years.
    const double years = static_cast<double>(days.back() - days.front()) / 365.25;
    // A total return of 0.21 over 2 years gives 1.21^0.5 − 1 = 0.10. A zero-length window, or a
    // loss of 100% or more where the power is undefined, falls back to the plain total return.
    m.cagr = years > 0 && m.total_return > -1 ? std::pow(1 + m.total_return, 1 / years) - 1 : m.total_return;
    const double sr = daily_sharpe(r);
    m.sharpe = sr * std::sqrt(trading_days_per_year);
    // Downside deviation: the root mean square of the negative returns, taken over all days. Gains
    // add nothing but still count in the divisor, so −0.02 and 0.01 give sqrt(0.0004 / 2) ≈
    // 0.0141.
    double downside = 0;
    for (double v : r)
        downside += v < 0 ? v * v : 0;
    downside = std::sqrt(downside / static_cast<double>(r.size()));
    // With no losing days the Sortino ratio is reported as 0, not infinity.
    m.sortino = downside > 0 ? mean(r) / downside * std::sqrt(trading_days_per_year) : 0;
    std::tie(m.max_drawdown, m.max_drawdown_days) = max_drawdown(equity);

    m.trades = static_cast<int>(trades.size());
    double gross_win = 0, gross_loss = 0, sum_ret = 0, sum_bars = 0;
    int wins = 0;
    for (const BacktestTrade& t : trades) {
        // A trade with zero profit is not a win; it goes to the losing side but adds nothing to
        // gross_loss.
        wins += t.pnl > 0;
        (t.pnl > 0 ? gross_win : gross_loss) += std::abs(t.pnl);
        sum_ret += t.ret;
        sum_bars += t.bars_held;
        ++m.exits[t.reason];
    }
    if (!trades.empty()) {
        const double n = static_cast<double>(trades.size());
        m.win_rate = wins / n;
        m.avg_trade_return = sum_ret / n;
        m.avg_bars_held = sum_bars / n;
        // With no money lost on any trade, profit_factor stays unset; edge_verdict reads that as
        // no evidence against profitability.
        if (gross_loss > 0)
            m.profit_factor = gross_win / gross_loss;
    }
    // The probabilistic ratios need varying returns and otherwise keep their defaults.
    if (sample_sd(r) > 0) {
        // excess_kurtosis is shifted by 3 to the raw kurtosis that probabilistic_sharpe is given
        // here.
        const double skew = skewness(r), kurtosis = excess_kurtosis(r) + 3;
        m.psr = num(probabilistic_sharpe(sr, 0, r.size(), skew, kurtosis)).value_or(0);
        // The deflated ratio tests the per-day Sharpe against the best Sharpe expected from this
        // many trials; with a single trial it is the same as psr.
        const double hurdle = expected_max_sharpe(m.trials, trial_sharpe_variance);
        m.dsr = m.trials > 1 ? num(probabilistic_sharpe(sr, hurdle, r.size(), skew, kurtosis)).value_or(0)
                             : m.psr;
    }
    return m;
}

Column buy_and_hold(const Series& b, const std::vector<DayNumber>& days, double initial_capital) {
    Column out;
    out.reserve(days.size());
    std::size_t cursor = 0;
    double basis = 0, last = 0;
    for (DayNumber day : days) {
        // last becomes the benchmark's latest close on or before this day; the cursor only moves
        // forward, so both day lists must be ascending.
        while (cursor < b.size() && b.day[cursor] <= day)
            last = b.c[cursor++];
        if (last == 0 && cursor < b.size())
            last = b.c[cursor]; // the benchmark starts later: hold from its first close
        // The basis is fixed at the first nonzero close, so with a capital of 100000, a basis of
        // 400 and a later close of 420 the curve reads 105000.
        if (basis == 0)
            basis = last;
        // If the benchmark has no usable close at all, the curve stays flat at the starting
        // capital.
        out.push_back(basis > 0 ? initial_capital * last / basis : initial_capital);
    }
    return out;
}

BenchmarkMetrics benchmark_metrics(const Column& strategy_returns, const Column& benchmark_equity,
                                   double initial_capital) {
    BenchmarkMetrics b;
    if (benchmark_equity.empty())
        return b;
    Column r;
    // The first return is measured against the starting capital, matching how performance and
    // simulate measure the strategy's returns.
    double previous = initial_capital;
    for (double e : benchmark_equity) {
        r.push_back(e / previous - 1);
        previous = e;
    }
    b.total_return = benchmark_equity.back() / initial_capital - 1;
    b.sharpe = daily_sharpe(r) * std::sqrt(trading_days_per_year);
    b.max_drawdown = max_drawdown(benchmark_equity).first;
    // Both return series are aligned by position and cut to the shorter one; a regression needs
    // more than two points.
    const std::size_t n = std::min(r.size(), strategy_returns.size());
    if (n > 2) {
        const Column s(strategy_returns.begin(), strategy_returns.begin() + static_cast<std::ptrdiff_t>(n));
        const Column m(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(n));
        const BetaFit fit = beta_against(s, m);
        if (std::isfinite(fit.beta)) {
            b.beta = fit.beta;
            // The daily intercept, mean strategy return minus beta times mean benchmark return, is
            // annualised by simple multiplication.
            b.alpha_annual = (mean(s) - fit.beta * mean(m)) * trading_days_per_year;
        }
        // Active returns are the daily differences; their mean over their spread, annualised, is
        // the information ratio.
        Column active(n);
        for (std::size_t i = 0; i < n; ++i)
            active[i] = s[i] - m[i];
        const double sd = sample_sd(active);
        b.information_ratio = sd > 0 ? mean(active) / sd * std::sqrt(trading_days_per_year) : 0;
    }
    return b;
}

EdgeVerdict edge_verdict(const Metrics& m) {
    EdgeVerdict v;
    // With several parameter sets tried, the deflated probability decides the verdict; otherwise
    // the plain one does.
    const double p = m.trials > 1 ? m.dsr : m.psr;
    v.reasons.push_back("Probability that the true Sharpe ratio is above zero: " + percent_text(m.psr) +
                        (m.trials > 1 ? " (" + percent_text(m.dsr) + " after charging for " +
                                            std::to_string(m.trials) + " parameter sets tried)"
                                      : "") +
                        ".");
    if (m.trades < 30)
        v.reasons.push_back("Only " + std::to_string(m.trades) +
                            " trades: too few to tell skill from luck (30 or more wanted).");
    if (m.profit_factor && *m.profit_factor <= 1)
        v.reasons.push_back(
            "Losing trades cost more than winning trades made (profit factor at or below 1).");
    if (m.total_return <= 0)
        v.reasons.push_back("The strategy lost money over the window.");
    if (m.benchmark) {
        const bool beat = m.sharpe > m.benchmark->sharpe;
        v.reasons.push_back(std::string(beat ? "Better" : "No better") +
                            " risk-adjusted return than buying and holding SPY (Sharpe " +
                            two_decimals(m.sharpe) + " against " + two_decimals(m.benchmark->sharpe) + ").");
    }
    // No profit factor means no losing trades, which counts as profitable when the total return is
    // positive.
    const bool profitable = m.total_return > 0 && (!m.profit_factor || *m.profit_factor > 1);
    // For example, p = 0.9 with 50 trades and a 5% return is "weak": the probability misses 0.95,
    // but the 0.75 bar and the positive return are met.
    if (p >= 0.95 && m.trades >= 30 && profitable) {
        v.level = "evidence";
        v.summary = "The Sharpe ratio is unlikely to be luck on this sample, after costs.";
    } else if (p >= 0.75 && m.total_return > 0) {
        v.level = "weak";
        v.summary = "Some signs of an edge, but not enough to rule out luck.";
    } else {
        v.level = "none";
        v.summary = "This result is consistent with no edge at all.";
    }
    return v;
}

namespace {

std::vector<std::string> data_warnings(const Series& s, DayNumber from, DayNumber through) {
    std::vector<std::string> out;
    // The window's bars are found by binary search, which requires s.day to be in ascending order.
    const auto begin = std::lower_bound(s.day.begin(), s.day.end(), from);
    const auto end = std::upper_bound(s.day.begin(), s.day.end(), through);
    if (begin == end) {
        out.push_back("no bars in the window");
        return out;
    }
    // A from left at the type's minimum means no start was asked for, so a late start is only
    // reported for an explicit window start. The check also keeps `*begin - from` from
    // overflowing.
    if (from > std::numeric_limits<DayNumber>::min() && *begin - from > 7)
        out.push_back("history starts " + market::format_date(*begin) + ", after the window's start");
    int zero_volume = 0;
    for (auto it = begin; it != end; ++it) {
        const auto i = static_cast<std::size_t>(it - s.day.begin());
        zero_volume += s.v[i] <= 0;
        // Gaps are in calendar days, so an ordinary weekend gap of 3 passes, and each gap longer
        // than 5 days gets its own warning.
        if (it != begin && *it - *(it - 1) > 5)
            out.push_back("gap of " + std::to_string(*it - *(it - 1)) + " days before " +
                          market::format_date(*it));
    }
    if (zero_volume > 0)
        out.push_back(std::to_string(zero_volume) + " bars without volume");
    return out;
}

} // namespace

BacktestRun simulate(const std::vector<SymbolInput>& inputs, const Series* benchmark,
                     const BacktestSettings& st) {
    BacktestRun run;
    // The union of the series' days in the window; series on the same calendar merge for free.
    for (const SymbolInput& in : inputs) {
        const auto& d = in.series->day;
        // Each series' days must be ascending for the binary searches and set_union; the merged
        // list stays sorted and free of repeats.
        const auto begin = std::lower_bound(d.begin(), d.end(), st.from);
        const auto end = std::upper_bound(begin, d.end(), st.through);
        // A series whose window days match the days gathered so far adds nothing and skips the
        // merge.
        if (std::equal(begin, end, run.days.begin(), run.days.end()))
            continue;
        std::vector<DayNumber> merged;
        merged.reserve(run.days.size() + static_cast<std::size_t>(end - begin));
        std::set_union(run.days.begin(), run.days.end(), begin, end, std::back_inserter(merged));
        run.days = std::move(merged);
    }

    // Basis points become fractions: 5 bps is 0.0005 of the price.
    const double fee = st.cost_bps / 1e4, slip = st.slippage_bps / 1e4;
    const std::size_t k_count = inputs.size();
    std::vector<Position> pos(k_count);
    std::vector<std::size_t> cursor(k_count, 0);
    std::vector<double> last_close(k_count, 0);
    // previous_equity is the last close's equity. It sizes the new entries and is the base for
    // each daily return.
    double cash = st.initial_capital, previous_equity = st.initial_capital, costs = 0;
    std::size_t exposed_days = 0;
    // The idle fund's bar today and its last close before: cash follows it from close to open to close.
    std::size_t fund_cursor = 0;
    double fund_close = 0;
    const Series* fund = st.idle_fund && st.idle_fund->size() > 0 ? st.idle_fund : nullptr;
    auto& trades = run.result.trades;

    // Sells the whole position at raw_px less slippage and adds the proceeds less the fee to cash;
    // costs record both the fee and the slippage amount. For example, a raw price of 100, 5 bps of
    // slippage and 10 shares give a price of 99.95, a value of 999.5 and a 1 bp fee of about 0.1.
    auto close_position = [&](std::size_t k, std::size_t i, double raw_px, const char* reason, bool at_open) {
        Position& p = pos[k];
        const Series& s = *inputs[k].series;
        const double px = raw_px * (1 - slip);
        const double value = px * static_cast<double>(p.qty), exit_fee = value * fee;
        cash += value - exit_fee;
        costs += exit_fee + (raw_px - px) * static_cast<double>(p.qty);
        BacktestTrade t;
        t.symbol = s.symbol;
        t.entry_t = market::format_date(p.entry_day);
        t.exit_t = market::format_date(s.day[i]);
        t.qty = p.qty;
        t.entry_px = p.entry_px;
        t.exit_px = px;
        const double cost_basis = p.entry_px * static_cast<double>(p.qty) + p.entry_fee;
        t.pnl = value - exit_fee - cost_basis;
        t.ret = t.pnl / cost_basis;
        t.reason = reason;
        // An exit at the open does not count that bar. A position entered at bar 5 and sold at bar
        // 8's open held 3 bars; one stopped out during bar 8 held 4.
        t.bars_held = static_cast<int>(i - p.entry_index) + (at_open ? 0 : 1);
        // This return is on the whole account at entry, not on the position, so it shows how much
        // each trade moved the portfolio.
        run.trade_returns.push_back(t.pnl / p.equity_at_entry);
        trades.push_back(std::move(t));
        // Only qty marks the position as flat; the other fields keep stale values until the next
        // entry overwrites them.
        p.qty = 0;
    };

    run.equity.reserve(run.days.size());
    run.fills_by_day.assign(run.days.size(), 0);
    std::vector<std::ptrdiff_t> bar(k_count, -1); // today's bar index per symbol
    for (std::size_t t = 0; t < run.days.size(); ++t) {
        const DayNumber day = run.days[t];
        const bool last_day = t + 1 == run.days.size();
        for (std::size_t k = 0; k < k_count; ++k) {
            bar[k] = -1;
            const Series& s = *inputs[k].series;
            // last_close keeps the close of the latest bar before today; bar[k] stays −1 when the
            // symbol has no bar today, which blocks every fill and decision for it on this day.
            while (cursor[k] < s.size() && s.day[cursor[k]] < day)
                last_close[k] = s.c[cursor[k]++];
            if (cursor[k] < s.size() && s.day[cursor[k]] == day)
                bar[k] = static_cast<std::ptrdiff_t>(cursor[k]);
        }
        std::ptrdiff_t fund_bar = -1;
        if (fund) {
            while (fund_cursor < fund->size() && fund->day[fund_cursor] < day)
                fund_close = fund->c[fund_cursor++];
            if (fund_cursor < fund->size() && fund->day[fund_cursor] == day) {
                fund_bar = static_cast<std::ptrdiff_t>(fund_cursor);
                // Idle cash earns the fund's move from its last close to today's open before any
                // order uses it.
                if (fund_close > 0 && cash > 0) // overnight, to today's open
                    cash *= fund->o[fund_cursor] / fund_close;
            }
        }
        std::uint8_t fills = 0;
        // Orders decided at yesterday's close fill at today's open: exits first free the cash.
        for (std::size_t k = 0; k < k_count; ++k) {
            // A pending exit is consumed only on a day the symbol trades; a pending exit with no
            // shares left is dropped.
            if (bar[k] < 0 || !pos[k].pending_exit)
                continue;
            pos[k].pending_exit = false;
            if (pos[k].qty > 0) {
                close_position(k, static_cast<std::size_t>(bar[k]),
                               inputs[k].series->o[static_cast<std::size_t>(bar[k])], pos[k].pending_reason, true);
                ++fills;
            }
        }
        for (std::size_t k = 0; k < k_count; ++k) {
            Position& p = pos[k];
            if (bar[k] < 0 || !p.pending_entry)
                continue;
            p.pending_entry = false;
            const auto i = static_cast<std::size_t>(bar[k]);
            const double px = inputs[k].series->o[i] * (1 + slip);
            const double distance = p.pending_stop_distance;
            // Entries are skipped when already holding, when the stop distance is not positive or
            // is NaN (the negated comparison catches NaN), or when the stop would sit at or below
            // zero.
            if (p.qty > 0 || !(distance > 0) || px - distance <= 0)
                continue;
            // Size is the risk budget over the stop distance, capped by what cash buys with the
            // fee. For example, equity 100000 at 1% gives 1000, and a distance of 2 wants 500
            // shares; cash of 20000 at a price of 50.005 with a 1 bp fee affords floor(20000 /
            // 50.005) = 399, so 399 shares are bought. Symbols are filled in input order, so
            // earlier ones get cash first.
            const double budget = previous_equity * st.risk_per_trade_pct / 100;
            const auto wanted = static_cast<long long>(std::floor(budget / distance));
            const auto affordable = static_cast<long long>(std::floor(cash / (px * (1 + fee))));
            const long long qty = std::min(wanted, affordable);
            if (qty < 1)
                continue;
            const double value = px * static_cast<double>(qty);
            p.qty = qty;
            p.entry_px = px;
            p.entry_fee = value * fee;
            p.stop = px - distance;
            // A target of 0 means none; the target check below skips it.
            p.target = p.pending_target_distance > 0 ? px + p.pending_target_distance : 0;
            p.entry_index = i;
            p.entry_day = day;
            p.equity_at_entry = previous_equity;
            cash -= value + p.entry_fee;
            costs += p.entry_fee + (px - inputs[k].series->o[i]) * static_cast<double>(qty);
            ++fills;
        }
        // Cash left after the open's fills follows the fund from its open to its close.
        if (fund_bar >= 0) {
            // The rest of the day's move of the money left idle after the open's fills.
            const auto j = static_cast<std::size_t>(fund_bar);
            if (cash > 0 && fund->o[j] > 0)
                cash *= fund->c[j] / fund->o[j];
            fund_close = fund->c[j];
            // Moving the cursor past today keeps the next day's catch-up loop from applying this
            // bar's move again.
            fund_cursor = j + 1;
        }
        // Protective stops during the day; a gap below the stop fills at the open. When a bar
        // reaches both the stop and the profit target, the stop is assumed to come first.
        for (std::size_t k = 0; k < k_count; ++k) {
            // Positions bought at today's open are also checked against today's range.
            if (bar[k] < 0 || pos[k].qty == 0)
                continue;
            const auto i = static_cast<std::size_t>(bar[k]);
            const Series& s = *inputs[k].series;
            // A stop fills at the lower of the open and the stop, so a gap down fills at the open;
            // a target fills at the higher of the open and the target.
            if (s.l[i] <= pos[k].stop) {
                close_position(k, i, std::min(s.o[i], pos[k].stop), "stop", false);
                ++fills;
            } else if (pos[k].target > 0 && s.h[i] >= pos[k].target) {
                close_position(k, i, std::max(s.o[i], pos[k].target), "target", false);
                ++fills;
            }
        }
        bool exposed = false;
        for (std::size_t k = 0; k < k_count; ++k) {
            // Only after the stops does today's close replace last_close; exposure counts any
            // shares still held at the close.
            if (bar[k] >= 0)
                last_close[k] = inputs[k].series->c[static_cast<std::size_t>(bar[k])];
            exposed = exposed || pos[k].qty > 0;
        }
        exposed_days += exposed;
        if (last_day) {
            // Everything still held closes at the last close; a symbol without a bar today closes
            // at its own last bar.
            for (std::size_t k = 0; k < k_count && st.close_at_end; ++k)
                if (pos[k].qty > 0) {
                    // Without a bar today, cursor[k] − 1 is the symbol's latest earlier bar, whose
                    // close is already in last_close[k].
                    const std::size_t i = bar[k] >= 0 ? static_cast<std::size_t>(bar[k]) : cursor[k] - 1;
                    close_position(k, i, last_close[k], "end of test", false);
                    ++fills;
                }
        } else {
            // Decisions at the close, for tomorrow's open.
            for (std::size_t k = 0; k < k_count; ++k) {
                if (bar[k] < 0)
                    continue;
                const auto i = static_cast<std::size_t>(bar[k]);
                const Signals& sig = *inputs[k].signals;
                Position& p = pos[k];
                if (p.qty > 0) {
                    // Each close makes the exit decision afresh, so a signal that clears before
                    // the symbol's next bar is replaced.
                    p.pending_exit = sig.exit[i] != 0;
                    p.pending_reason = "exit signal";
                    // The count includes today's bar: entered at bar 5, at bar 9 held is 5, and a
                    // max_bars_held of 5 sells at the next open.
                    const auto held = static_cast<int>(i - p.entry_index) + 1;
                    if (!p.pending_exit && st.max_bars_held > 0 && held >= st.max_bars_held) {
                        p.pending_exit = true;
                        p.pending_reason = "time";
                    }
                    // The trailing stop only ever rises, and only from a finite stop distance.
                    if (st.trailing_stop && std::isfinite(sig.stop_distance[i]))
                        p.stop = std::max(p.stop, inputs[k].series->c[i] - sig.stop_distance[i]);
                } else if (sig.entry[i] && i >= sig.warmup && std::isfinite(sig.stop_distance[i])) {
                    p.pending_entry = true;
                    p.pending_stop_distance = sig.stop_distance[i];
                    const Column* target = inputs[k].target_distance;
                    p.pending_target_distance =
                        target && i < target->size() && std::isfinite((*target)[i]) ? (*target)[i] : 0;
                }
            }
        }
        // A symbol with no bar today is valued at its previous close.
        double equity = cash;
        for (std::size_t k = 0; k < k_count; ++k)
            equity += static_cast<double>(pos[k].qty) * last_close[k];
        run.equity.push_back(equity);
        run.daily_returns.push_back(equity / previous_equity - 1);
        run.fills_by_day[t] = fills;
        previous_equity = equity;
    }

    // Every position is closed on the last day when close_at_end is true, so this list fills only
    // when it is false.
    for (std::size_t k = 0; k < k_count; ++k)
        if (pos[k].qty > 0)
            run.open_positions.push_back({k, pos[k].qty, pos[k].entry_px,
                                          pos[k].entry_px * static_cast<double>(pos[k].qty) + pos[k].entry_fee,
                                          market::format_date(pos[k].entry_day)});

    BacktestResult& r = run.result;
    Metrics& m = r.metrics;
    m = performance(run.days, run.equity, st.initial_capital, trades, st.trials, st.trial_sharpe_variance);
    m.costs_paid = costs;
    // For example, 120 days holding shares out of 480 gives 25.
    m.exposure_pct = run.days.empty()
                         ? 0
                         : 100.0 * static_cast<double>(exposed_days) / static_cast<double>(run.days.size());
    if (!run.days.empty()) {
        r.window = {market::format_date(run.days.front()), market::format_date(run.days.back())};
        // The running peak starts at 0, so the first positive equity becomes the first peak of the
        // drawdown curve.
        double peak = 0;
        for (std::size_t t = 0; t < run.days.size(); ++t) {
            const std::string date = market::format_date(run.days[t]);
            peak = std::max(peak, run.equity[t]);
            r.equity_curve.push_back({date, run.equity[t]});
            r.drawdown_curve.push_back({date, run.equity[t] / peak - 1});
        }
        if (benchmark && benchmark->size() > 0) {
            // The benchmark curve has one point per simulated day and reuses the strategy's dates.
            const Column b = buy_and_hold(*benchmark, run.days, st.initial_capital);
            m.benchmark = benchmark_metrics(run.daily_returns, b, st.initial_capital);
            std::vector<EquityPoint> curve;
            curve.reserve(b.size());
            for (std::size_t t = 0; t < b.size(); ++t)
                curve.push_back({r.equity_curve[t].t, b[t]});
            r.benchmark_curve = std::move(curve);
        }
    }
    m.edge_verdict = edge_verdict(m);
    for (const SymbolInput& in : inputs)
        r.data_quality[in.series->symbol].warnings = data_warnings(*in.series, st.from, st.through);
    r.caveats = {
        "Signals are taken at a bar's close and filled at the next bar's open; a stop fills at the stop "
        "price, or at the open when the price gaps through it.",
        "Fees and slippage are charged on every buy and every sell.",
        "Positions still open at the end are closed at the last close, with costs.",
        "Daily bars cannot show what happened inside a day: real fills can be worse.",
        "Past results do not guarantee future returns.",
    };
    return run;
}

BacktestRun run_backtest(const StrategyDescriptor& d, const Params& params, const std::vector<Series>& series,
                         const Series* benchmark, const BacktestSettings& settings) {
    std::vector<Signals> signals;
    signals.reserve(series.size());
    for (const Series& s : series)
        signals.push_back(strategy_signals(d, s, params));
    // inputs is built only after every signal exists, so its pointers into signals stay valid
    // while simulate runs.
    std::vector<SymbolInput> inputs;
    for (std::size_t k = 0; k < series.size(); ++k)
        inputs.push_back({&series[k], &signals[k]});
    BacktestRun run = simulate(inputs, benchmark, settings);
    std::string names;
    for (const Series& s : series)
        names += (names.empty() ? "" : ", ") + s.symbol;
    run.result.title = d.title + " on " + names;
    return run;
}

} // namespace selmora::demo::quant
