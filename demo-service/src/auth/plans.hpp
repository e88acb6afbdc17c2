/*
 * Declares the four plans, their text ids and the Features record listing what each plan allows,
 * together with the lookup from plan to record.
 */
#pragma once
// What each subscription plan includes; the `features` record of the account.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace selmora::demo::auth {

enum class Plan { free, pro, max, ultra };

std::string_view plan_id(Plan plan);
std::optional<Plan> parse_plan(std::string_view id);

struct Features {
    bool automated_mode = false;
    int max_strategies = 0;
    std::string backtest_range;
    int max_backtest_symbols = 0;
    bool walk_forward = false;
    bool strategy_compare = false;
    bool monte_carlo = false;
    bool correlation = false;
    bool custom_parameters = false;
    bool advanced_stats = false;
    bool portfolio_risk = false;
    int max_watchlists = 0;
    int max_broker_connections = 0;
};
// The macro gives to_json and from_json over exactly these thirteen fields, under their own names.
// A field added to the struct but not listed here is left out of the JSON.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Features, automated_mode, max_strategies, backtest_range,
                                   max_backtest_symbols, walk_forward, strategy_compare, monte_carlo,
                                   correlation, custom_parameters, advanced_stats, portfolio_risk,
                                   max_watchlists, max_broker_connections)

const Features& features_for(Plan plan);

} // namespace selmora::demo::auth
