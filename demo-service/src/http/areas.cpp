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
    // Read before every order on a connection: its authorization and caps as they are now.
    h.connection = [&a](bot::UserId user, bot::Id id) { return bot_connection(a.brokers, user, id); };
    h.known_kind = [](std::string_view kind) { return quant::find_strategy(kind) != nullptr; };
    h.known_symbol = [&a](std::string_view symbol) { return a.market.has_symbol(symbol); };
    return h;
}

} // namespace

std::optional<bot::ConnectionState> bot_connection(const brokers::Brokers& brokers, bot::UserId user, bot::Id id) {
    const auto state = brokers.trading_state(user, id);
    if (!state)
        return std::nullopt;
    return bot::ConnectionState{state->active,        state->can_trade,       state->real_money,
                                state->trade_enabled, state->trading_pending, state->max_order_value,
                                state->daily_notional_cap};
}

Areas::Areas(const ServiceConfig& config, store::Store& store, const Clock& clock, auth::Outbox* outbox)
    : accounts(clock, config.accounts, store, outbox), risk(store), market(config.seed), quant(market),
      wire(market, config.seed, config.public_origin), screener(market), intel(wire, market, config.seed),
      watchlists(store), brokers(store, clock, outbox, config.accounts.live_brokers), signals(market), prices(market, clock), bot(bot_hooks(*this)) {}

void register_routes(Router& router, Areas& areas, const Clock& clock, const DevServices* dev) {
    register_auth_routes(router, areas.accounts);
    register_account_routes(router, areas.accounts);
    register_market_routes(router, areas.market, clock);
    register_risk_routes(router, areas.risk);
    register_quant_routes(router, areas.quant, areas.accounts, clock);
    register_brokerage_routes(router, BrokerServices{areas.brokers, areas.bot, areas.market, areas.accounts, clock});
    register_strategy_routes(router, areas.bot, clock);
    register_screener_routes(router, areas.screener, clock);
    register_news_routes(router, NewsServices{areas.wire, areas.intel, areas.watchlists}, clock);
    register_watchlists_routes(router, areas.watchlists, areas.accounts, clock);
    if (dev)
        register_dev_routes(router, *dev);
}

} // namespace selmora::demo::http
