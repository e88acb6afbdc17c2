// /api/v1/screener…: the stock screener over the simulated market at the service's clock.
#include "http/areas.hpp"

namespace selmora::demo::http {

void register_screener_routes(Router& r, const screener::Screener& screener, const Clock& clock) {
    r.get("/api/v1/screener/presets", Access::signed_in,
          [](ApiRequest&) { return Reply::ordered(screener::Screener::presets_document()); });

    r.get("/api/v1/screener", Access::signed_in, [&](ApiRequest& request) {
        return Reply::from(screener.screen(request.query("preset").value_or(""),
                                           request.query("limit").value_or(""), clock.now()));
    });
}

} // namespace selmora::demo::http
