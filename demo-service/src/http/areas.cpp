#include "http/areas.hpp"

#include "quant/strategies.hpp"

namespace selmora::demo::http {
namespace {

bot::BotHooks bot_hooks(Areas& a) {
    bot::BotHooks h;
    h.signals = &a.signals;
    h.prices = &a.prices;
    h.risk_settings = [&a](bot::UserId user) { return a.risk.get(user); };
    h.global_halt = [] { return false; };
    h.features = [&a](bot::UserId user) {
        const auto me = a.accounts.me(user);
        return auth::features_for(me ? me->plan : auth::Plan::free);
    };
    // No broker can be connected yet: every strategy trades on the practice account.
    h.connection = [](bot::UserId, bot::Id) { return std::optional<bot::ConnectionState>(); };
    h.known_kind = [](std::string_view kind) { return quant::find_strategy(kind) != nullptr; };
    h.known_symbol = [&a](std::string_view symbol) { return a.market.has_symbol(symbol); };
    return h;
}

} // namespace

Areas::Areas(const ServiceConfig& config, store::Store& store, const Clock& clock, auth::Outbox* outbox)
    : accounts(clock, config.accounts, store, outbox), security(store, clock), telegram(store, clock),
      billing(store, clock,
              billing::Hooks{[this](std::uint64_t user) {
                                 const auto me = accounts.me(user);
                                 return me ? me->plan : auth::Plan::free;
                             },
                             [this](std::uint64_t user, auth::Plan plan) { accounts.set_plan(user, plan); }}),
      risk(store), market(config.seed), quant(market),
      wire(market, config.seed, config.public_origin), screener(market), intel(wire, market, config.seed),
      watchlists(store), signals(market), prices(market, clock), bot(bot_hooks(*this)) {}

void register_routes(Router& router, Areas& areas, const Clock& clock, const DevServices* dev) {
    register_auth_routes(router, areas.accounts, areas.security);
    register_account_routes(router, areas.accounts, areas.security);
    register_billing_routes(router, areas.billing);
    register_security_routes(router, SecurityServices{areas.accounts, areas.security, areas.telegram, areas.risk},
                             clock);
    register_market_routes(router, areas.market, clock);
    register_risk_routes(router, areas.risk);
    register_quant_routes(router, areas.quant, areas.accounts, clock);
    register_brokerage_routes(router);
    register_strategy_routes(router, areas.bot, clock);
    register_screener_routes(router, areas.screener, clock);
    register_news_routes(router, NewsServices{areas.wire, areas.intel, areas.watchlists}, clock);
    register_watchlists_routes(router, areas.watchlists, areas.accounts, clock);
    if (dev)
        register_dev_routes(router, *dev);
}

} // namespace selmora::demo::http
