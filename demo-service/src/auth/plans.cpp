/*
 * Maps each plan to its text id and back, and to the fixed Features record it grants. parse_plan
 * tries every plan through plan_id, so both directions share one spelling and an unknown id gives
 * nullopt. A value outside the four enumerators reads as free.
 */
#include "auth/plans.hpp"

namespace selmora::demo::auth {

std::string_view plan_id(Plan plan) {
    switch (plan) {
    case Plan::free:
        return "free";
    case Plan::pro:
        return "pro";
    case Plan::max:
        return "max";
    case Plan::ultra:
        return "ultra";
    }
    return "free";
}

std::optional<Plan> parse_plan(std::string_view id) {
    for (Plan plan : {Plan::free, Plan::pro, Plan::max, Plan::ultra})
        if (plan_id(plan) == id)
            return plan;
    return std::nullopt;
}

const Features& features_for(Plan plan) {
    // Kept in step with the plan table in demo-service/README.md.
    static const Features free{false, 1, "1y", 1, false, false, false, false, false, false, false, 1, 1};
    // The values follow the field order of Features. For example, pro turns on automated_mode and
    // portfolio_risk and allows 5 strategies, a "2y" range, 5 backtest symbols, 5 watchlists and 2
    // broker connections.
    static const Features pro{true, 5, "2y", 5, false, false, false, false, false, false, true, 5, 2};
    static const Features max{true, 15, "5y_daily", 15, true, true, false, true, true, true, true, 15, 4};
    static const Features ultra{true, 50, "10y", 40, true, true, true, true, true, true, true, 50, 10};
    switch (plan) {
    case Plan::free:
        return free;
    case Plan::pro:
        return pro;
    case Plan::max:
        return max;
    case Plan::ultra:
        return ultra;
    }
    return free;
}

} // namespace selmora::demo::auth
