// /api/v1/brokerages: the account's broker connections. Until brokers can be connected, that is
// the practice connection alone.
#include "bot/practice_connection.hpp"
#include "http/areas.hpp"

namespace selmora::demo::http {

void register_brokerage_routes(Router& r) {
    r.get("/api/v1/brokerages", Access::signed_in,
          [](ApiRequest&) { return Reply::ok(nlohmann::json::array({bot::practice_connection()})); });
}

} // namespace selmora::demo::http
