#pragma once
// What a Strategy Lab request may ask for: the body's shape, the plan's limits, and the
// strategy vocabulary. Every refusal of the research calls is made here.
#include "auth/plans.hpp"
#include "common/area_error.hpp"
#include "quant/model.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace selmora::demo::quant {

enum class LabMode { backtest, walk_forward, compare, monte_carlo, correlation };

struct LabRequest {
    std::string strategy = "selmora_core";
    std::vector<std::string> symbols; // upper case, each once, in the given order
    std::string range = "1y";
    double initial_capital = 100000;
    double cost_bps = 1;
    double slippage_bps = 5;
    double risk_per_trade_pct = 1;
    Params params;
    std::vector<std::string> strategies; // compare only
};

// The part of a plan's `features` these calls obey.
struct PlanLimits {
    std::string backtest_range = "1y";
    int max_backtest_symbols = 1;
    bool walk_forward = false;
    bool strategy_compare = false;
    bool monte_carlo = false;
    bool correlation = false;
    bool custom_parameters = false;
};
PlanLimits plan_limits(const auth::Features& features);

// History ranges from shortest to longest, and the calendar days each reaches back.
struct RangeSpec {
    const char* id;
    int days;
};
inline constexpr RangeSpec lab_ranges[] = {{"1y", 365}, {"2y", 730}, {"5y_daily", 1826}, {"10y", 3652}};
std::optional<int> range_days(std::string_view id);

// The JSON body of backtest, walk-forward, compare and Monte Carlo: a 422 list for its shape.
Result<LabRequest> parse_lab_request(const nlohmann::json& body);
// The correlation call's query: `symbols` split at blanks and commas.
Result<LabRequest> parse_correlation_query(std::string_view symbols, std::string_view range);
// Plan limits first (upgrade_required / limit_reached), then the vocabulary (unknown symbol,
// strategy or parameter, values out of range).
std::optional<AreaError> check_lab_request(const LabRequest& request, LabMode mode, const PlanLimits& plan,
                                           const std::function<bool(std::string_view)>& known_symbol);
// The analysis of a symbol outside the universe: 404, naming it when it is ticker-shaped.
AreaError unknown_symbol(const std::string& upper_case_symbol);
// The Monte Carlo call's `paths`.
std::optional<AreaError> check_paths(long long paths);

} // namespace selmora::demo::quant
