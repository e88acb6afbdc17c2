/*
 * Turns the practice ledger's closed trades and daily equity snapshots into the Results report,
 * scores how the strategies' orders were filled, and reads the decision log's limit parameter.
 * trade_stats and equity_stats reduce raw records to figures, and both use mean_sd for the spread.
 * performance_report calls equity_stats once and trade_stats once for the whole account and once
 * per strategy row, rounding every figure as it builds the JSON. execution_quality stands apart
 * from the report and filters orders by origin and time itself. No function keeps state between
 * calls.
 */
#include "bot/performance.hpp"

#include "common/query_refusal.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace selmora::demo::bot {
namespace {

// Rounds half away from zero at the given number of decimals, e.g. round_to(0.123456, 4) scales to
// 1234.56, rounds to 1235 and returns 0.1235.
double round_to(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

struct MeanSd {
    double mean = 0;
    double sd = 0; // sample standard deviation; 0 below two values
};
// Divides by n for the mean and by n - 1 for the spread. An empty input leaves both at 0, and a
// single value gives its mean with sd 0, which callers read as no spread and use to skip their
// ratio.
MeanSd mean_sd(const std::vector<double>& values) {
    MeanSd out;
    if (values.empty())
        return out;
    for (double v : values)
        out.mean += v;
    out.mean /= static_cast<double>(values.size());
    if (values.size() < 2)
        return out;
    double ss = 0;
    for (double v : values)
        ss += (v - out.mean) * (v - out.mean);
    out.sd = std::sqrt(ss / static_cast<double>(values.size() - 1));
    return out;
}

nlohmann::json optional_json(const std::optional<double>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

} // namespace

// With no trades only the count (0) is set, and every other figure keeps its default.
TradeStats trade_stats(std::span<const ClosedTrade> trades) {
    TradeStats s;
    s.trades = static_cast<long long>(trades.size());
    if (trades.empty())
        return s;
    double gains = 0, losses = 0;
    long long wins = 0;
    std::vector<double> returns;
    for (const ClosedTrade& t : trades) {
        s.realized_pnl += t.pnl;
        // A trade with zero pnl counts as a non-win but adds nothing to losses, so it lowers the
        // win rate without touching the profit factor.
        if (t.pnl > 0) {
            ++wins;
            gains += t.pnl;
        } else {
            losses -= t.pnl;
        }
        returns.push_back(t.ret);
    }
    s.win_rate = static_cast<double>(wins) / static_cast<double>(trades.size());
    // profit_factor stays empty when no trade lost money, instead of dividing by zero; e.g. gains
    // of 300 against losses of 100 give 3.
    if (losses > 0)
        s.profit_factor = gains / losses;
    const MeanSd m = mean_sd(returns);
    s.avg_return = m.mean;
    // Mean return over its standard error: returns 0.02 and 0.04 have mean 0.03 and sd about
    // 0.01414, so the error is 0.01414 / √2 = 0.01 and t_stat is 3.
    if (m.sd > 0)
        s.t_stat = m.mean / (m.sd / std::sqrt(static_cast<double>(returns.size())));
    return s;
}

EquityStats equity_stats(std::span<const EquitySnapshot> curve) {
    EquityStats s;
    s.days = static_cast<long long>(curve.size());
    // A single snapshot gives no return, so only days is filled.
    if (curve.size() < 2)
        return s;
    if (curve.front().equity > 0)
        s.total_return = curve.back().equity / curve.front().equity - 1;
    const std::vector<double> dd = drawdown_curve(curve);
    // The lowest point of the drawdown curve, which is the deepest fall from a running peak; the
    // curve has at least two points here, so min_element is dereferenceable.
    s.max_drawdown = *std::min_element(dd.begin(), dd.end());
    std::vector<double> returns;
    // Day-over-day returns; a day whose previous equity was not positive is skipped rather than
    // divided by.
    for (std::size_t i = 1; i < curve.size(); ++i)
        if (curve[i - 1].equity > 0)
            returns.push_back(curve[i].equity / curve[i - 1].equity - 1);
    const MeanSd m = mean_sd(returns);
    // Daily mean over daily sd, scaled by √252 ≈ 15.87: a mean of 0.001 with an sd of 0.01 gives a
    // Sharpe of about 1.59.
    if (m.sd > 0)
        s.sharpe = m.mean / m.sd * std::sqrt(252.0);
    return s;
}

std::vector<double> drawdown_curve(std::span<const EquitySnapshot> curve) {
    std::vector<double> out;
    out.reserve(curve.size());
    // Starting at minus infinity makes the first snapshot its own peak; e.g. equities 100, 120, 90
    // give 0, 0, -0.25.
    double peak = -std::numeric_limits<double>::infinity();
    for (const EquitySnapshot& s : curve) {
        peak = std::max(peak, s.equity);
        out.push_back(peak > 0 ? s.equity / peak - 1 : 0.0);
    }
    return out;
}

nlohmann::json performance_report(const PerformanceInput& in) {
    const EquityStats eq = equity_stats(in.curve);
    // sharpe and days are always present; the optional figures appear only when equity_stats could
    // compute them.
    nlohmann::json equity = {{"sharpe", round_to(eq.sharpe, 4)}, {"days", eq.days}};
    if (eq.total_return)
        equity["total_return"] = round_to(*eq.total_return, 6);
    if (eq.max_drawdown)
        equity["max_drawdown"] = round_to(*eq.max_drawdown, 6);
    if (eq.days < 2)
        equity["note"] = "Fewer than two daily snapshots so far";

    const TradeStats all = trade_stats(in.trades);
    nlohmann::json overall = {{"trades", all.trades},
                              {"realized_pnl", round_to(all.realized_pnl, 2)},
                              {"win_rate", round_to(all.win_rate, 4)},
                              {"profit_factor", optional_json(all.profit_factor)},
                              {"t_stat", round_to(all.t_stat, 4)}};
    // The key was written as null so it is always present, and it is replaced by the rounded value
    // when one exists.
    if (all.profit_factor)
        overall["profit_factor"] = round_to(*all.profit_factor, 4);

    nlohmann::json curve = nlohmann::json::array();
    for (const EquitySnapshot& s : in.curve)
        curve.push_back({{"day", market::format_date(s.day)}, {"equity", round_to(s.equity, 2)}});

    nlohmann::json rows = nlohmann::json::array();
    for (const StrategyRow& row : in.strategies) {
        // Trades are matched by comparing optional ids, so a row without an id gathers the trades
        // that have no strategy id. Each row rescans every trade.
        std::vector<ClosedTrade> own;
        for (const ClosedTrade& t : in.trades)
            if (t.strategy_id == row.strategy_id)
                own.push_back(t);
        const TradeStats st = trade_stats(own);
        nlohmann::json j = {{"name", row.name},
                            {"kind", row.kind},
                            {"status", row.status},
                            {"trades", st.trades},
                            {"realized_pnl", round_to(st.realized_pnl, 2)},
                            {"win_rate", round_to(st.win_rate, 4)},
                            {"profit_factor", nullptr},
                            {"avg_return", round_to(st.avg_return, 6)},
                            {"t_stat", round_to(st.t_stat, 4)}};
        if (st.profit_factor)
            j["profit_factor"] = round_to(*st.profit_factor, 4);
        if (row.strategy_id)
            j["strategy_id"] = *row.strategy_id;
        rows.push_back(std::move(j));
    }

    return {{"equity_stats", std::move(equity)},
            {"overall", std::move(overall)},
            {"equity_curve", std::move(curve)},
            {"by_strategy", std::move(rows)},
            {"decisions_30d", in.decisions_30d},
            {"risk_rejections", in.risk_rejections},
            {"note", "Measured on the practice account from the bot's own fills, one equity snapshot per "
                     "trading day at the close. Fills pay the opening price plus slippage."}};
}

ExecutionQuality execution_quality(std::span<const Order> orders, TimePoint since, long long skipped) {
    ExecutionQuality q;
    q.skipped_by_timing_rules = skipped;
    long long settled = 0, filled = 0;
    double slippage = 0;
    std::vector<double> seconds;
    for (const Order& o : orders) {
        // Only strategy orders count, so manual orders and stop-loss exits are left out, and so
        // are orders placed before since.
        if (!o.strategy_id || o.stop_loss || o.placed_at < since)
            continue;
        ++q.orders;
        // Queued orders count toward orders but are neither settled nor scored.
        if (o.state == OrderState::queued)
            continue;
        ++settled;
        // A filled order that lacks a fill price, a fill time or a positive reference price counts
        // as settled but not filled, which lowers fill_rate_pct.
        if (o.state != OrderState::filled || !o.fill_price || !o.filled_at || o.ref_price <= 0)
            continue;
        ++filled;
        const double move = *o.fill_price / o.ref_price - 1;
        // The sign makes a positive figure mean a worse price than the reference: a buy filled at
        // 101 against 100 and a sell filled at 99 against 100 each add 100 bps.
        slippage += (o.side == Side::buy ? move : -move) * 10000;
        seconds.push_back(static_cast<double>(
            std::chrono::duration_cast<std::chrono::seconds>(*o.filled_at - o.placed_at).count()));
    }
    if (settled > 0)
        q.fill_rate_pct = round_to(100.0 * static_cast<double>(filled) / static_cast<double>(settled), 2);
    if (filled > 0) {
        q.avg_slippage_bps = round_to(slippage / static_cast<double>(filled), 2);
        std::sort(seconds.begin(), seconds.end());
        const std::size_t n = seconds.size();
        // Median of the sorted fill delays: with four values it averages the second and third, and
        // with three it takes the second.
        q.median_seconds_to_fill = n % 2 ? seconds[n / 2] : (seconds[n / 2 - 1] + seconds[n / 2]) / 2;
    }
    q.note =
        "Practice fills at the next session's open. Slippage is measured against the close the decision "
        "was made on; orders still waiting for the open are counted but not yet scored. Skipped by timing "
        "rules: trades that waited for approval past the next open.";
    return q;
}

Result<std::size_t> parse_decision_limit(std::optional<std::string_view> text) {
    if (!text)
        return default_decision_limit;
    unsigned long long value = 0;
    // For an unsigned value from_chars accepts only digits, so a sign, a leading blank or empty
    // text fails.
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    // A digit string too large for unsigned long long is still a whole number, so it is capped at
    // max_decision_limit rather than refused.
    if (ec == std::errc::result_out_of_range && end == text->data() + text->size())
        return max_decision_limit;
    // Trailing characters such as "10x" are refused, as are any other parse failure and the value
    // 0.
    if (ec != std::errc() || end != text->data() + text->size() || value < 1)
        return invalid_query("limit", "limit must be a whole number of at least 1");
    // e.g. "500" gives 300 and "42" gives 42.
    return static_cast<std::size_t>(std::min<unsigned long long>(value, max_decision_limit));
}

} // namespace selmora::demo::bot
