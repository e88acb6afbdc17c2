#pragma once
// Every account's practice connection: the service's own simulated account, listed first among
// the broker connections so that a new user can create and run a strategy before connecting any
// broker. A strategy on it keeps `connection_id` null, and the page may send this id for it.
#include <nlohmann/json.hpp>

#include <string_view>

namespace selmora::demo::bot {

inline constexpr std::string_view practice_connection_id = "paper";

// The `BrokerConnection` record of the practice account.
inline nlohmann::json practice_connection() {
    return nlohmann::json{{"id", practice_connection_id},
                          {"label", "Selmora practice account"},
                          {"status", "active"},
                          {"provider", "paper"},
                          {"real_money", false},
                          {"can_trade", true},
                          {"trade_enabled", true},
                          {"trading_pending", false},
                          {"trading_active_from", nullptr},
                          {"hint", "simulated cash, no broker"},
                          {"max_order_value", nullptr},
                          {"daily_notional_cap", nullptr}};
}

} // namespace selmora::demo::bot
