// /api/v1/risk…: limits (saving needs step-up) and the kill switch (releasing needs step-up).
#include "http/areas.hpp"

namespace selmora::demo::http {

void register_risk_routes(Router& r, risk::RiskBook& risk) {
    r.get("/api/v1/risk", Access::signed_in,
          [&risk](ApiRequest& request) { return Reply::ok(risk.get(request.who().user_id)); });

    r.put("/api/v1/risk", Access::sensitive,
          json_body([](const nlohmann::json& body) { return risk::parse_limits(body); },
                    [&risk](ApiRequest& request, const risk::RiskSettings& limits) {
                        return Reply::ok(risk.save(request.who().user_id, limits));
                    }));

    // Stopping is never gated: anyone signed in may pull the brake at once.
    r.post("/api/v1/risk/kill-switch", Access::signed_in, [&risk](ApiRequest& request) {
        return Reply::ok(risk.set_kill_switch(request.who().user_id, true));
    });

    r.post("/api/v1/risk/kill-switch/release", Access::sensitive, [&risk](ApiRequest& request) {
        return Reply::ok(risk.set_kill_switch(request.who().user_id, false));
    });
}

} // namespace selmora::demo::http
