#pragma once
// Every refusal the bot gives, in one place. The codes are the ones the page words itself; the
// status each one travels with is fixed here alone, so that a change in how the edge classifies
// refusals touches this file and nothing else in the bot.
#include "common/area_error.hpp"

#include <string>
#include <vector>

namespace selmora::demo::bot {

enum class Refusal {
    limit_reached,          // the plan's strategy limit
    upgrade_required,       // the plan lacks a feature
    backtest_required,      // no out-of-sample backtest of the current version
    backtest_failed,        // the backtest did not pass the gate
    not_ready_for_live,     // the readiness checklist fails
    trading_not_authorized, // the broker has not authorized the bot (or is in its safety delay)
    live_trading_disabled,  // real money is switched off on this server
    connection_unavailable, // the strategy's broker connection is gone or inactive
    kill_switch_engaged,    // an approved buy met the kill switch
};

const char* refusal_code(Refusal refusal);
ErrorKind refusal_kind(Refusal refusal);

// {"error": code, …extra}
AreaError refuse(Refusal refusal, nlohmann::json extra = nlohmann::json::object());

inline AreaError refuse_upgrade(const std::string& feature) {
    return refuse(Refusal::upgrade_required, {{"feature", feature}});
}
inline AreaError refuse_backtest_failed(const std::vector<std::string>& reasons) {
    return refuse(Refusal::backtest_failed, {{"reasons", reasons}});
}
inline AreaError refuse_not_ready(bool can_override, const std::vector<std::string>& failed) {
    return refuse(Refusal::not_ready_for_live, {{"can_override", can_override}, {"failed", failed}});
}

// Refusals worded as a sentence: an unknown id, an answered or lapsed request, a bad state.
AreaError not_found(std::string sentence);
AreaError conflict(std::string sentence);
AreaError invalid(const std::string& field, std::string sentence);

} // namespace selmora::demo::bot
