#pragma once
// The measured record: the Results report from the daily equity snapshots and the closed round
// trips, the execution quality of the orders, and the decision-log query.
#include "bot/model.hpp"
#include "common/area_error.hpp"

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace selmora::demo::bot {

struct TradeStats {
    long long trades = 0;
    double realized_pnl = 0;
    double win_rate = 0;
    std::optional<double> profit_factor; // none without a losing trade
    double avg_return = 0;
    double t_stat = 0; // of the average trade return; 0 with fewer than two trades or no spread
};
TradeStats trade_stats(std::span<const ClosedTrade> trades);

struct EquityStats {
    std::optional<double> total_return; // needs two snapshots and a positive start
    std::optional<double> max_drawdown; // needs two snapshots
    double sharpe = 0;                  // daily returns, annualised with √252
    long long days = 0;
};
EquityStats equity_stats(std::span<const EquitySnapshot> curve);

// Each snapshot's distance below the highest value so far (≤ 0). While the running peak is not
// positive the ratio means nothing, and the point is 0 rather than a division by it.
std::vector<double> drawdown_curve(std::span<const EquitySnapshot> curve);

struct StrategyRow {
    std::optional<Id> strategy_id; // none: the row of manual trades
    std::string name, kind, status;
};

struct PerformanceInput {
    std::span<const EquitySnapshot> curve;
    std::span<const ClosedTrade> trades;
    std::vector<StrategyRow> strategies;
    std::map<std::string, long long> decisions_30d;
    std::map<std::string, long long> risk_rejections;
};
nlohmann::json performance_report(const PerformanceInput& input);

// Orders the strategies placed in [since, now]: protective sells fill where they trigger and are
// left out of the figures. `skipped` counts proposals lost to the timing rules.
ExecutionQuality execution_quality(std::span<const Order> orders, TimePoint since, long long skipped);

// The decision log's `limit`: absent → default_decision_limit; above max_decision_limit → that
// maximum; anything but a whole number of at least 1 is refused.
inline constexpr std::size_t default_decision_limit = 100;
inline constexpr std::size_t max_decision_limit = 300;
Result<std::size_t> parse_decision_limit(std::optional<std::string_view> text);

} // namespace selmora::demo::bot
