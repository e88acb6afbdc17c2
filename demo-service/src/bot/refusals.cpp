/*
 * Maps each Refusal to its wire code and its error kind, and builds the coded errors the bot
 * returns. refuse joins the two mappings with any extra fields, while the sentence helpers pass a
 * plain message through instead.
 */
#include "bot/refusals.hpp"

namespace selmora::demo::bot {

const char* refusal_code(Refusal refusal) {
    switch (refusal) {
    case Refusal::limit_reached:
        return "limit_reached";
    case Refusal::upgrade_required:
        return "upgrade_required";
    case Refusal::backtest_required:
        return "backtest_required";
    case Refusal::backtest_failed:
        return "backtest_failed";
    case Refusal::not_ready_for_live:
        return "not_ready_for_live";
    case Refusal::trading_not_authorized:
        return "trading_not_authorized";
    case Refusal::live_trading_disabled:
        return "live_trading_disabled";
    case Refusal::connection_unavailable:
        return "connection_unavailable";
    case Refusal::kill_switch_engaged:
        return "kill_switch_engaged";
    }
    // Reached only for a value outside the named enumerators, such as one cast from an integer.
    return "refused";
}

ErrorKind refusal_kind(Refusal refusal) {
    switch (refusal) {
    case Refusal::limit_reached:
    case Refusal::upgrade_required:
    case Refusal::trading_not_authorized:
    case Refusal::live_trading_disabled:
        // Refusals that come from the plan, the broker authorization or the server's real-money
        // switch are forbidden. Those that depend on the strategy's backtest, readiness,
        // connection or kill switch are conflicts.
        return ErrorKind::forbidden;
    case Refusal::backtest_required:
    case Refusal::backtest_failed:
    case Refusal::not_ready_for_live:
    case Refusal::connection_unavailable:
    case Refusal::kill_switch_engaged:
        return ErrorKind::conflict;
    }
    // The same fallback as refusal_code, for a value the switch does not name.
    return ErrorKind::bad_request;
}

AreaError refuse(Refusal refusal, nlohmann::json extra) {
    return coded_error(refusal_kind(refusal), refusal_code(refusal), std::move(extra));
}

AreaError not_found(std::string sentence) {
    return area_error(ErrorKind::not_found, std::move(sentence));
}
AreaError conflict(std::string sentence) {
    return area_error(ErrorKind::conflict, std::move(sentence));
}
AreaError invalid(const std::string& field, std::string sentence) {
    return invalid_field(field, std::move(sentence));
}

} // namespace selmora::demo::bot
