// /api/v1/risk…: limits (saving needs step-up) and the kill switch (releasing needs step-up).
#include "http/service.hpp"

namespace selmora::demo::http {

void Service::register_risk_routes() {
    Router& r = m_router;

    r.get("/api/v1/risk", Access::signed_in,
          [this](ApiRequest& request) { return Reply::ok(m_risk.get(request.who().user_id)); });

    r.put("/api/v1/risk", Access::sensitive, [this](ApiRequest& request) {
        auto body = request.json();
        if (auto* failure = std::get_if<AreaError>(&body))
            return Reply::error(*failure);
        auto limits = risk::parse_limits(std::get<nlohmann::json>(body));
        if (auto* failure = std::get_if<AreaError>(&limits))
            return Reply::error(*failure);
        return Reply::ok(m_risk.save(request.who().user_id, std::get<risk::RiskSettings>(limits)));
    });

    // Stopping is never gated: anyone signed in may pull the brake at once.
    r.post("/api/v1/risk/kill-switch", Access::signed_in, [this](ApiRequest& request) {
        return Reply::ok(m_risk.set_kill_switch(request.who().user_id, true));
    });

    r.post("/api/v1/risk/kill-switch/release", Access::sensitive, [this](ApiRequest& request) {
        return Reply::ok(m_risk.set_kill_switch(request.who().user_id, false));
    });
}

} // namespace selmora::demo::http
