/*
 * Validates a strategy's parameters before they are stored. Every value must be finite. The bot's
 * own settings are range-checked here, and the rest are gathered for the engine's descriptor,
 * which checks them and reports whether they customize the strategy. Customizing needs a plan
 * feature. The first problem found is returned.
 */
#include "bot/strategy_params.hpp"

#include "bot/refusals.hpp"
#include "quant/strategies.hpp"
#include "quant/wording.hpp"

#include <cmath>

namespace selmora::demo::bot {
namespace {

AreaError bad_param(const std::string& name, std::string message) {
    return invalid_input(nlohmann::json::array({field_issue({"body", "params", name}, std::move(message))}));
}

// The bot's settings: the share of equity put at risk per trade, and two switches.
std::optional<AreaError> setting_refusal(const std::string& name, double value) {
    // The negated form rejects zero, NaN and anything above 5, while 5 itself passes.
    if (name == "risk_per_trade_pct" && !(value > 0 && value <= 5))
        return bad_param(name, "The bet size is between 0 and 5 % of the account.");
    if ((name == "market_filter" || name == "park_idle") && value != 0 && value != 1)
        return bad_param(name, name + " is 0 (off) or 1 (on).");
    return std::nullopt;
}

bool is_setting(const std::string& name) {
    return name == "risk_per_trade_pct" || name == "market_filter" || name == "park_idle";
}

} // namespace

std::optional<AreaError> params_refusal(std::string_view kind, const std::map<std::string, double>& params,
                                        const auth::Features& features) {
    quant::Params engine;
    for (const auto& [name, value] : params) {
        // The map iterates in name order, so with two bad values the alphabetically first one is
        // reported.
        if (!std::isfinite(value))
            return bad_param(name, "Parameter " + name + " is not a number.");
        if (is_setting(name)) {
            if (auto refusal = setting_refusal(name, value))
                return refusal;
        } else {
            engine[name] = value;
        }
    }
    const quant::StrategyDescriptor* d = quant::find_strategy(kind);
    // An unknown kind passes once the settings are checked; the engine parameters go unchecked in
    // this function.
    if (!d)
        return std::nullopt;
    if (const auto issue = quant::param_issue(*d, engine))
        return bad_param(issue->name, issue->message);
    // Only engine values reach customizes, so changing a setting never needs the custom_parameters
    // feature.
    if (quant::customizes(*d, engine) && !features.custom_parameters)
        return refuse_upgrade("custom_parameters");
    return std::nullopt;
}

} // namespace selmora::demo::bot
