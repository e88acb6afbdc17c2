#include "http/areas.hpp"

namespace selmora::demo::http {

Areas::Areas(const ServiceConfig& config, store::Store& store, const Clock& clock, auth::Outbox* outbox)
    : accounts(clock, config.accounts, store, outbox), risk(store), market(config.seed),
      wire(market, config.seed, config.public_origin), screener(market), intel(wire, market, config.seed),
      watchlists(store) {}

void register_routes(Router& router, Areas& areas, const Clock& clock, const DevServices* dev) {
    register_auth_routes(router, areas.accounts);
    register_account_routes(router, areas.accounts);
    register_market_routes(router, areas.market, clock);
    register_risk_routes(router, areas.risk);
    register_screener_routes(router, areas.screener, clock);
    register_news_routes(router, NewsServices{areas.wire, areas.intel, areas.watchlists}, clock);
    register_watchlists_routes(router, areas.watchlists, areas.accounts, clock);
    if (dev)
        register_dev_routes(router, *dev);
}

} // namespace selmora::demo::http
