#pragma once
// Every area of the service, and the one function that puts their routes on the router.
//
// Adding an area: its types and logic in src/<area>/ (its tables as an AreaSchema it migrates in
// its constructor), a member in Areas below, its routes in http/routes_<area>.cpp as one
// register_<area>_routes(Router&, the few services it needs), and one line calling it in
// register_routes() (areas.cpp). Nothing else changes.
#include "admin/admin.hpp"
#include "auth/accounts.hpp"
#include "auth/outbox.hpp"
#include "billing/billing.hpp"
#include "bot/bot.hpp"
#include "bot/engine_signals.hpp"
#include "bot/scheduler.hpp"
#include "bot/track_record.hpp"
#include "brokers/brokers.hpp"
#include "common/clock.hpp"
#include "faults/faults.hpp"
#include "http/router.hpp"
#include "http/server.hpp"
#include "intel/intel.hpp"
#include "market/market.hpp"
#include "quant/engine.hpp"
#include "news/wire.hpp"
#include "risk/risk.hpp"
#include "screener/screener.hpp"
#include "security/security.hpp"
#include "store/store.hpp"
#include "telegram/telegram.hpp"
#include "watchlists/watchlists.hpp"

#include <functional>
#include <string>
#include <vector>

namespace selmora::demo::http {

// Where the page opens the links the service e-mails (the dev outbox shows them whole).
struct LinkShapes {
    std::string verify_email = "#/verify?token=";
    std::string reset_password = "#/reset?token=";
};

struct ServiceConfig {
    std::uint64_t seed = 1;
    std::optional<TimePoint> now;
    std::string data = ":memory:"; // the store's file; ":memory:" keeps nothing
    std::string key_file;          // its sealing key; empty: "<data>.key" beside it
    auth::AccountSettings accounts;
    std::vector<faults::FaultRule> faults;
    bool development = true; // the /api/v1/dev/ calls and the outbox exist
    std::size_t outbox_capacity = auth::Outbox::default_capacity;
    LinkShapes links;
    ServerLimits limits;
    bool request_log = true;
    // A demonstration account of a plan with brokers gets a practice broker connection on a new store.
    bool seed_broker_connections = false;
    std::vector<auth::SeedAccount> seeded;
    // On a fresh store, give the first seeded pro account two strategies that have traded on the
    // practice account over the last ~90 sessions (the demo is alive at first sight). Off in
    // tests that do not ask for it: the replay takes a moment.
    bool seed_bot = false;
    // Where the page reaches this service (news links point at its story pages); empty: the
    // address it binds, "http://HOST:PORT".
    std::string public_origin;
};

struct Areas {
    Areas(const ServiceConfig& config, store::Store& store, const Clock& clock, auth::Outbox* outbox);

    auth::Accounts accounts;
    security::Security security;
    telegram::Links telegram;
    admin::Admin admin;       // the global halt and the providers' keys, read by billing and the bot
    billing::Billing billing; // changes the plan of `accounts`
    risk::RiskBook risk;
    market::Market market;
    quant::Engine quant; // reads `market`, so it is built after it
    news::Wire wire;
    screener::Screener screener;
    intel::Intel intel;
    watchlists::Book watchlists;
    brokers::Brokers brokers;
    // The bot decides with the research engine on the market's completed bars; built last, as its
    // hooks read the areas above.
    bot::EngineSignals signals;
    bot::MarketPrices prices;
    bot::Bot bot;
    bot::StoredEvaluatedDays evaluated_days;
    bot::TradingDayScheduler scheduler;
    bot::TrackRecord track_record;
};

// What the bot's calls reach: the bot, the market it trades, the clock, and the catch-up that
// evaluates the sessions closed since the bot last ran.
struct BotServices {
    bot::Bot& bot;
    const market::Market& market;
    const Clock& clock;
    std::function<void()> catch_up;
    std::function<std::optional<market::DayNumber>()> last_evaluated;
    std::function<bool()> global_halt;
    std::function<nlohmann::json(std::uint64_t, TimePoint)> track_record;
};

// What the news calls read: the wire, intel, and the user's watchlist symbols for "mine".
struct NewsServices {
    const news::Wire& wire;
    const intel::Intel& intel;
    const watchlists::Book& watchlists;
};

// What the security and Telegram calls read.
struct SecurityServices {
    auth::Accounts& accounts;
    security::Security& security;
    telegram::Links& telegram;
    const risk::RiskBook& risk;
};

// What the broker and holdings calls read.
struct BrokerServices {
    brokers::Brokers& brokers;
    bot::Bot& bot;
    const market::Market& market;
    const auth::Accounts& accounts;
    const Clock& clock;
};

// What the operator's console reads and changes.
struct AdminServices {
    admin::Admin& admin;
    const auth::Accounts& accounts;
    security::Security& security;
    billing::Billing& billing;
    const bot::Bot& bot;
    const market::Market& market;
    const intel::Intel& intel;
    const Clock& clock;
    const auth::Outbox* outbox; // null without the development calls
};

// What the development calls reach into.
struct DevServices {
    Clock& clock;
    faults::FaultInjector& faults;
    auth::Accounts& accounts;
    const auth::Outbox& outbox;
    const LinkShapes& links;
    billing::Billing& billing;
    telegram::Links& telegram;
    security::Security& security;
    bot::Bot& bot;
};

void register_auth_routes(Router& router, auth::Accounts& accounts, security::Security& security);
void register_account_routes(Router& router, auth::Accounts& accounts, security::Security& security);
void register_billing_routes(Router& router, billing::Billing& billing);
void register_security_routes(Router& router, const SecurityServices& services, const Clock& clock);
void register_market_routes(Router& router, const market::Market& market, const Clock& clock);
void register_risk_routes(Router& router, risk::RiskBook& risk);
// Told of every analysis answered (the track record logs its stance).
using AnalysisLog = std::function<void(std::uint64_t user_id, const nlohmann::json& report)>;
void register_quant_routes(Router& router, const quant::Engine& engine, const auth::Accounts& accounts,
                           const Clock& clock, AnalysisLog log_analysis = {});
void register_brokerage_routes(Router& router, const BrokerServices& services);
void register_strategy_routes(Router& router, const BotServices& services);
void register_bot_routes(Router& router, const BotServices& services);
void register_screener_routes(Router& router, const screener::Screener& screener, const Clock& clock);
void register_news_routes(Router& router, const NewsServices& news, const Clock& clock);
void register_watchlists_routes(Router& router, watchlists::Book& book, const auth::Accounts& accounts,
                                const Clock& clock);
void register_dev_routes(Router& router, const DevServices& dev);
void register_admin_routes(Router& router, const AdminServices& services);
void register_sim_routes(Router& router, const auth::Accounts& accounts);

// The bot's view of a broker connection before each order: the one hook of its order path.
std::optional<bot::ConnectionState> bot_connection(const brokers::Brokers& brokers, bot::UserId user, bot::Id id);

// Every area's routes; the development calls only when `dev` is given.
void register_routes(Router& router, Areas& areas, const Clock& clock, const DevServices* dev);

} // namespace selmora::demo::http
