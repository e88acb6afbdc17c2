// /api/v1/market/…: the simulated market at the service's clock.
#include "http/service.hpp"

namespace selmora::demo::http {

void Service::register_market_routes() {
    Router& r = m_router;

    r.get("/api/v1/market/calendar", Access::signed_in,
          [this](ApiRequest&) { return Reply::ok(m_market.calendar(m_clock.now())); });

    r.get("/api/v1/market/indices", Access::signed_in,
          [this](ApiRequest&) { return Reply::ok(m_market.indices(m_clock.now())); });

    r.get("/api/v1/market/quotes", Access::signed_in, [this](ApiRequest& request) {
        const auto symbols = request.query("symbols");
        if (!symbols)
            return Reply::error(invalid_input(nlohmann::json::array(
                {field_issue({"query", "symbols"}, "Field required: symbols.", "missing")})));
        return Reply::from(m_market.quotes(*symbols, m_clock.now()));
    });

    r.get("/api/v1/market/history/{symbol}", Access::signed_in, [this](ApiRequest& request) {
        return Reply::from(
            m_market.history(request.param(0), request.query("range").value_or("1y"), m_clock.now()));
    });
}

} // namespace selmora::demo::http
