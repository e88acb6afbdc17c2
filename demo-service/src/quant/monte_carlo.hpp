#pragma once
// Monte Carlo resampling of a backtest's trades: each path draws as many trades as the
// backtest made, with replacement, and compounds their account returns in the drawn order.
#include "quant/model.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace selmora::demo::quant {

struct ReturnPercentiles {
    double p5 = 0, p25 = 0, p50 = 0, p75 = 0, p95 = 0;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(ReturnPercentiles, p5, p25, p50, p75, p95)

struct DrawdownPercentiles {
    double p50 = 0, p5 = 0; // p5 is the bad case: drawdowns are negative
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(DrawdownPercentiles, p50, p5)

struct MonteCarloSummary {
    int paths = 0;
    std::optional<std::string> note; // present when there is no simulation
    ReturnPercentiles total_return;
    double prob_loss = 0;
    DrawdownPercentiles max_drawdown;
    std::string method;
};
void to_json(nlohmann::json& j, const MonteCarloSummary& m);

// Fewest trades worth resampling, and the bounds on the number of paths.
inline constexpr std::size_t min_monte_carlo_trades = 5;
inline constexpr int min_monte_carlo_paths = 100;
inline constexpr int max_monte_carlo_paths = 10000;

// Bootstrap of `trade_returns` (each a trade's profit over the account equity at its entry);
// the same seed gives the same answer.
MonteCarloSummary monte_carlo(const Column& trade_returns, int paths, std::uint64_t seed);

} // namespace selmora::demo::quant
