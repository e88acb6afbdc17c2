/*
 * Builds each service area once over a shared store, clock and optional outbox. Areas that need
 * each other are wired through callbacks rather than by holding one another directly. bot_hooks
 * gives the trading bot lambdas that read risk settings, plans, broker connections, the global
 * halt and news signals at the moment of each call. register_routes then hands the areas to each
 * group of HTTP routes and adds the development routes only when dev services are given.
 */
#include "http/areas.hpp"

#include "quant/strategies.hpp"

namespace selmora::demo::http {
namespace {

// Each hook captures the Areas by reference and reads it when called, so a change to a plan, a
// halt or a connection takes effect at the bot's next check without rebuilding the hooks.
bot::BotHooks bot_hooks(Areas& a) {
    bot::BotHooks h;
    h.signals = &a.signals;
    h.prices = &a.prices;
    h.risk_settings = [&a](bot::UserId user) { return a.risk.get(user); };
    h.global_halt = [&a] { return a.admin.halted(); };
    // A user whose account lookup finds nothing gets the features of the free plan.
    h.features = [&a](bot::UserId user) {
        const auto me = a.accounts.me(user);
        return auth::features_for(me ? me->plan : auth::Plan::free);
    };
    // Read before every order on a connection: its authorization and caps as they are now.
    h.connection = [&a](bot::UserId user, bot::Id id) { return bot_connection(a.brokers, user, id); };
    h.known_kind = [](std::string_view kind) { return quant::find_strategy(kind) != nullptr; };
    h.known_symbol = [&a](std::string_view symbol) { return a.market.has_symbol(symbol); };
    // The same check GET /newsfeed/signal answers, so the rule the news view states holds here.
    h.news_hold = [&a](std::string_view symbol, TimePoint at) -> std::optional<std::string> {
        const auto signal = a.intel.signal(symbol, at);
        if (const auto* s = std::get_if<intel::NewsSignal>(&signal); s && s->blocks_buys)
            return s->reason.value_or("news:blocked");
        return std::nullopt;
    };
    return h;
}

} // namespace

// Copies the broker's trading state field by field into the bot's ConnectionState; returns nullopt
// when trading_state finds no such connection for that user.
std::optional<bot::ConnectionState> bot_connection(const brokers::Brokers& brokers, bot::UserId user, bot::Id id) {
    const auto state = brokers.trading_state(user, id);
    if (!state)
        return std::nullopt;
    return bot::ConnectionState{state->active,        state->can_trade,       state->real_money,
                                state->trade_enabled, state->trading_pending, state->max_order_value,
                                state->daily_notional_cap};
}

Areas::Areas(const ServiceConfig& config, store::Store& store, const Clock& clock, auth::Outbox* outbox)
    : accounts(clock, config.accounts, store, outbox), security(store, clock), telegram(store, clock),
      admin(store, clock),
      billing(store, clock,
              billing::Hooks{[this](std::uint64_t user) {
                                 const auto me = accounts.me(user);
                                 return me ? me->plan : auth::Plan::free;
                             },
                             [this](std::uint64_t user, auth::Plan plan) { accounts.set_plan(user, plan); },
                             [this](billing::Provider provider) -> std::optional<billing::ProviderKeys> {
                                 // Provider keys come from the settings stored by the admin area,
                                 // one getter per provider; with nothing stored, the hook returns
                                 // nullopt.
                                 const auto stored =
                                     provider == billing::Provider::stripe ? admin.card() : admin.paypal();
                                 if (!stored)
                                     return std::nullopt;
                                 return billing::ProviderKeys{stored->mode, stored->ids};
                             },
                             config.development}),
      risk(store), market(config.seed), quant(market),
      wire(market, config.seed, config.public_origin), screener(market), intel(wire, market, config.seed),
      watchlists(store), brokers(store, clock, outbox, config.accounts.live_brokers), signals(market),
      prices(market, clock), bot(bot_hooks(*this)), evaluated_days(store), scheduler(bot, evaluated_days, clock),
      track_record(store, market) {
    // Runs in the constructor body, after every member has been constructed, so the bot is
    // attached to the store only once all areas exist.
    bot.attach(store);
    // The reset link proves the mailbox: it is also the way back for an owner whose allow-list
    // shuts out every address they can reach us from.
    accounts.on_password_reset([this](std::uint64_t user) {
        if (security.allowlist(user).empty())
            return false;
        security.clear_allowlist(user);
        security.record(user, "ip_allowlist.removed", "");
        return true;
    });
}

void register_routes(Router& router, Areas& areas, const Clock& clock, const DevServices* dev) {
    register_auth_routes(router, areas.accounts, areas.security);
    register_account_routes(router, areas.accounts, areas.security);
    register_billing_routes(router, areas.billing);
    register_security_routes(router, SecurityServices{areas.accounts, areas.security, areas.telegram, areas.risk},
                             clock);
    register_market_routes(router, areas.market, clock);
    register_risk_routes(router, areas.risk);
    // The track-record callback logs a report only when ok is true, technicals.close is a number
    // and stance is an object. A missing symbol is logged as empty and a missing label as
    // "neutral", stamped with the last completed session for clock.now().
    register_quant_routes(router, areas.quant, areas.accounts, clock,
                          [&areas, &clock](std::uint64_t user, const nlohmann::json& report) {
                              // An analysis reads the bars through the last completed session.
                              const auto* close = report.contains("technicals") && report["technicals"].is_object()
                                                      ? &report["technicals"]["close"]
                                                      : nullptr;
                              if (!report.value("ok", false) || !close || !close->is_number() ||
                                  !report.contains("stance") || !report["stance"].is_object())
                                  return;
                              areas.track_record.log({user, report.value("symbol", std::string()),
                                                      report["stance"].value("label", std::string("neutral")),
                                                      close->get<double>(),
                                                      bot::last_completed_session(clock.now())});
                          });
    register_brokerage_routes(router, BrokerServices{areas.brokers, areas.bot, areas.market, areas.accounts, clock});
    // The strategy and bot routes share one set of services: an on-demand scheduler tick, the last
    // evaluated day, the global halt and the per-user track record.
    const BotServices bot_services{areas.bot,
                          areas.market,
                          clock,
                          [&areas] { areas.scheduler.tick(); },
                          [&areas] { return areas.evaluated_days.last(); },
                          [&areas] { return areas.admin.halted(); },
                          [&areas](std::uint64_t user, TimePoint now) { return areas.track_record.report(user, now); }};
    register_strategy_routes(router, bot_services);
    register_bot_routes(router, bot_services);
    register_screener_routes(router, areas.screener, clock);
    register_news_routes(router, NewsServices{areas.wire, areas.intel, areas.watchlists}, clock);
    register_watchlists_routes(router, areas.watchlists, areas.accounts, clock);
    register_admin_routes(router, AdminServices{areas.admin, areas.accounts, areas.security, areas.billing, areas.bot,
                                                areas.market, areas.intel, clock, dev ? &dev->outbox : nullptr});
    register_sim_routes(router, areas.accounts);
    // Development routes exist only when dev services are passed; the admin routes likewise
    // receive the dev outbox only in that case.
    if (dev)
        register_dev_routes(router, *dev);
}

} // namespace selmora::demo::http
