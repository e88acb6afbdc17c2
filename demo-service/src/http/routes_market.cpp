// /api/v1/market/…: the simulated market at the service's clock.
#include "http/areas.hpp"

namespace selmora::demo::http {

// Each handler captures market and clock by reference, so both must outlive the router; every
// request reads clock.now() afresh, so answers follow the service's clock.
void register_market_routes(Router& r, const market::Market& market, const Clock& clock) {
    r.get("/api/v1/market/calendar", Access::signed_in,
          [&](ApiRequest&) { return Reply::ok(market.calendar(clock.now())); });

    r.get("/api/v1/market/indices", Access::signed_in,
          [&](ApiRequest&) { return Reply::ok(market.indices(clock.now())); });

    r.get("/api/v1/market/quotes", Access::signed_in, [&](ApiRequest& request) {
        const auto symbols = request.query("symbols");
        // Only an absent symbols parameter is refused here, as an invalid-input list with one
        // issue at query/symbols; an empty value is passed on to market.quotes.
        if (!symbols)
            return Reply::error(invalid_input(nlohmann::json::array(
                {field_issue({"query", "symbols"}, "Field required: symbols.", "missing")})));
        return Reply::from(market.quotes(*symbols, clock.now()));
    });

    r.get("/api/v1/market/history/{symbol}", Access::signed_in, [&](ApiRequest& request) {
        // The symbol is the first path parameter, and a missing range defaults to 1y.
        return Reply::from(
            market.history(request.param(0), request.query("range").value_or("1y"), clock.now()));
    });
}

} // namespace selmora::demo::http
