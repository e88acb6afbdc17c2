// /api/v1/brokerages…, /api/v1/wallet, /api/v1/portfolio/connections/{id} and the holdings calls
// /api/v1/quant/portfolio and /api/v1/quant/portfolio-risk. Storing keys and authorizing the bot
// need step-up; stopping the bot and disconnecting never do. Disconnecting also stops the bot's
// strategies on that connection.
#include "bot/practice_connection.hpp"
#include "brokers/holdings.hpp"
#include "http/areas.hpp"

#include <charconv>

namespace selmora::demo::http {
namespace {

using nlohmann::json;

// A connection id from the path; anything else names no connection.
std::optional<brokers::ConnectionId> connection_id(const std::string& text) {
    // The whole text must be decimal digits that fit ConnectionId, and 0 is refused. For example,
    // "7" gives 7, while "7x" and "0" name no connection.
    brokers::ConnectionId id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error != std::errc() || end != text.data() + text.size() || id == 0)
        return std::nullopt;
    return id;
}

// Both an unparsable id and an id that find or the broker calls do not match for this user get
// this same 404 reply.
Reply no_such_connection() { return Reply::error(ErrorKind::not_found, "No such broker connection."); }

auth::Features features_of(const auth::Accounts& accounts, bot::UserId user) {
    // A user with no account record gets the free plan's features, so limits such as
    // max_broker_connections fall back to that plan.
    const auto me = accounts.me(user);
    return auth::features_for(me ? me->plan : auth::Plan::free);
}

// Every account's value at `now`: the practice account first, then each connection's.
struct Valued {
    // Built by summary() from id, provider, label and real_money, plus either the figures or an
    // error text.
    json summary;                                  // the wallet's entry
    std::optional<brokers::AccountValue> value; // none when the account could not be read
};

// The practice ledger is valued as a simulated account that starts from the ledger's own starting
// cash and no opening positions. If with_practice_account never calls back, a default AccountValue
// is returned.
brokers::AccountValue practice_value(const BrokerServices& s, bot::UserId user, TimePoint now) {
    brokers::AccountValue value;
    s.bot.with_practice_account(user, [&](const bot::PracticeLedger& ledger) {
        value = brokers::value_account(brokers::SimulatedAccount{ledger.starting_cash(), {}}, &ledger, s.market, now);
    });
    return value;
}

// This takes two steps. First, the broker's opening account must be readable, or its AreaError is
// returned at once. Then the bot's ledger on that connection is valued together with that opening
// account.
Result<brokers::AccountValue> connection_value(const BrokerServices& s, bot::UserId user, brokers::ConnectionId id,
                                               TimePoint now) {
    auto opening = s.brokers.account(user, id);
    if (auto* failure = std::get_if<AreaError>(&opening))
        return *failure;
    brokers::AccountValue value;
    s.bot.with_connection_account(user, id, [&](const bot::PracticeLedger& ledger) {
        // `opening` holds a SimulatedAccount here, because the failure case has already returned
        // above.
        value = brokers::value_account(std::get<brokers::SimulatedAccount>(opening), &ledger, s.market, now);
    });
    return value;
}

// Without a value, equity and cash are null and positions is empty. day_pnl is left out entirely,
// so a client can only expect that key on readable accounts.
json summary(const json& id, const std::string& provider, const std::string& label, bool real_money,
             const brokers::AccountValue* value, const std::string& error) {
    json out{{"id", id}, {"provider", provider}, {"label", label}, {"real_money", real_money}};
    if (value) {
        out["equity"] = value->equity;
        out["cash"] = value->cash;
        out["day_pnl"] = value->day_pnl;
        // Only the positions list of portfolio_json is reused; its other keys are dropped.
        out["positions"] = brokers::portfolio_json(*value).at("positions");
    } else {
        out["error"] = error;
        out["equity"] = nullptr;
        out["cash"] = nullptr;
        out["positions"] = json::array();
    }
    return out;
}

// The order is fixed: the practice entry comes first, then the user's connections in list order.
// Connections whose status is not "active" are skipped. Unreadable ones still get an entry, with
// no value.
std::vector<Valued> every_account(const BrokerServices& s, bot::UserId user, TimePoint now) {
    std::vector<Valued> out;
    const auto practice = practice_value(s, user, now);
    const json paper = bot::practice_connection();
    out.push_back({summary(paper.at("id"), "paper", paper.at("label"), false, &practice, ""), practice});
    for (const auto& c : s.brokers.list(user)) {
        if (c.status != "active")
            continue;
        auto value = connection_value(s, user, c.id, now);
        if (auto* failure = std::get_if<AreaError>(&value)) {
            // The error text is the failure's detail when that detail is a string, and
            // "unavailable" otherwise.
            const std::string why = failure->detail.is_string() ? failure->detail.get<std::string>() : "unavailable";
            out.push_back({summary(c.id, c.provider, c.label, c.real_money, nullptr, why), std::nullopt});
        } else {
            const auto& v = std::get<brokers::AccountValue>(value);
            out.push_back({summary(c.id, c.provider, c.label, c.real_money, &v, ""), v});
        }
    }
    return out;
}

} // namespace

// Each handler copies `s` and reaches clock, brokers, bot, accounts and market through that copy
// on every call.
void register_brokerage_routes(Router& r, const BrokerServices& s) {
    r.get("/api/v1/brokerages", Access::signed_in, [s](ApiRequest& request) {
        const TimePoint now = s.clock.now();
        // The practice connection always leads the list, even for a user with no broker
        // connections.
        json list = json::array({bot::practice_connection()});
        for (const auto& c : s.brokers.list(request.who().user_id))
            list.push_back(brokers::connection_json(c, now));
        return Reply::ok(std::move(list));
    });

    r.get("/api/v1/brokerages/catalog", Access::signed_in, [](ApiRequest&) { return Reply::ok(brokers::catalog()); });

    // Access::sensitive: storing keys needs the step-up proof, not just an access token.
    r.post("/api/v1/brokerages", Access::sensitive,
           json_body([](const json& body) { return brokers::parse_connect(body); },
                     [s](ApiRequest& request, const brokers::ConnectRequest& connect) {
                         const auto user = request.who().user_id;
                         const auto features = features_of(s.accounts, user);
                         // The plan's max_broker_connections is passed to connect along with the
                         // request. Any refusal comes back as connect's AreaError.
                         auto made = s.brokers.connect(user, connect, features.max_broker_connections);
                         if (auto* failure = std::get_if<AreaError>(&made))
                             return Reply::error(*failure);
                         return Reply::ok(brokers::connection_json(std::get<brokers::Connection>(made), s.clock.now()),
                                          201);
                     }));

    r.post("/api/v1/brokerages/{id}/authorize-trading", Access::sensitive,
           json_body([](const json& body) { return brokers::parse_authorize(body); },
                     [s](ApiRequest& request, const brokers::AuthorizeRequest& authorize) {
                         const auto id = connection_id(request.param(0));
                         if (!id)
                             return no_such_connection();
                         const auto user = request.who().user_id;
                         const auto me = s.accounts.me(user);
                         // authorize receives the account's e-mail, or an empty string when no
                         // account record exists.
                         auto done = s.brokers.authorize(user, *id, authorize, me ? me->email : std::string());
                         if (auto* failure = std::get_if<AreaError>(&done))
                             return Reply::error(*failure);
                         return Reply::ok(brokers::connection_json(std::get<brokers::Connection>(done), s.clock.now()));
                     }));

    // Taking the permission back is never gated: it must work at once, from anywhere.
    r.post("/api/v1/brokerages/{id}/revoke-trading", Access::signed_in, [s](ApiRequest& request) {
        const auto id = connection_id(request.param(0));
        if (!id)
            return no_such_connection();
        // The updated connection is returned in the same shape as authorize's reply.
        auto done = s.brokers.revoke(request.who().user_id, *id);
        if (auto* failure = std::get_if<AreaError>(&done))
            return Reply::error(*failure);
        return Reply::ok(brokers::connection_json(std::get<brokers::Connection>(done), s.clock.now()));
    });

    // Deleting needs only signed_in, the same as revoking.
    r.del("/api/v1/brokerages/{id}", Access::signed_in, [s](ApiRequest& request) {
        const auto id = connection_id(request.param(0));
        if (!id)
            return no_such_connection();
        const auto user = request.who().user_id;
        // find comes first for two reasons: it gives a 404 for an unknown id, and it supplies the
        // label and real_money flag that connection_removed receives.
        const auto gone = s.brokers.find(user, *id);
        if (!gone)
            return no_such_connection();
        // The bot lets go first, while the keys still open the account: its strategies there
        // pause with a decision saying why and its waiting questions and orders are withdrawn.
        s.bot.connection_removed(user, *id, gone->label, gone->real_money, s.clock.now());
        // If remove fails, connection_removed has already run for this connection, and the error
        // is returned after that.
        if (auto failure = s.brokers.remove(user, *id))
            return Reply::error(*failure);
        return Reply::no_content();
    });

    r.get("/api/v1/wallet", Access::signed_in, [s](ApiRequest& request) {
        json accounts = json::array();
        // Unreadable accounts still appear, with their error. The Valued figures are discarded,
        // and only the summaries are sent.
        for (auto& account : every_account(s, request.who().user_id, s.clock.now()))
            accounts.push_back(std::move(account.summary));
        return Reply::ok(json{{"accounts", std::move(accounts)}});
    });

    r.get("/api/v1/portfolio/connections/{id}", Access::signed_in, [s](ApiRequest& request) {
        const auto user = request.who().user_id;
        const TimePoint now = s.clock.now();
        // The practice account is matched by its fixed id text first. Any other id must parse as a
        // connection number.
        if (request.param(0) == bot::practice_connection_id)
            return Reply::ok(brokers::portfolio_json(practice_value(s, user, now)));
        const auto id = connection_id(request.param(0));
        if (!id)
            return no_such_connection();
        auto value = connection_value(s, user, *id, now);
        if (auto* failure = std::get_if<AreaError>(&value))
            return Reply::error(*failure);
        return Reply::ok(brokers::portfolio_json(std::get<brokers::AccountValue>(value)));
    });

    r.get("/api/v1/quant/portfolio", Access::signed_in, [s](ApiRequest& request) {
        const auto user = request.who().user_id;
        // This maps strategy ids to names for labelling positions. A position with no strategy id,
        // or whose strategy is no longer listed, is labelled "removed strategy".
        std::map<bot::Id, std::string> names;
        for (const auto& strategy : s.bot.strategies(user))
            names[strategy.id] = strategy.name;
        json out;
        // `out` stays a null JSON value if with_practice_account does not call back.
        s.bot.with_practice_account(user, [&](const bot::PracticeLedger& ledger) {
            out = brokers::practice_portfolio(ledger, s.market, s.clock.now(), [&names](std::optional<bot::Id> id) {
                auto it = id ? names.find(*id) : names.end();
                return it == names.end() ? std::string("removed strategy") : it->second;
            });
        });
        return Reply::ok(std::move(out));
    });

    r.get("/api/v1/quant/portfolio-risk", Access::signed_in, [s](ApiRequest& request) {
        const auto user = request.who().user_id;
        // This is a plan gate. Without portfolio_risk, the reply is forbidden with the code
        // upgrade_required and the feature name.
        if (!features_of(s.accounts, user).portfolio_risk)
            return Reply::error(coded_error(ErrorKind::forbidden, "upgrade_required", {{"feature", "portfolio_risk"}}));
        const TimePoint now = s.clock.now();
        std::vector<brokers::ValuedPosition> held;
        double equity = 0;
        // Equity is summed and positions are pooled across every readable account, the practice
        // account included. Unreadable accounts are left out of both, so the risk covers only what
        // could be valued.
        for (const auto& account : every_account(s, user, now)) {
            if (!account.value)
                continue;
            equity += account.value->equity;
            held.insert(held.end(), account.value->positions.begin(), account.value->positions.end());
        }
        return Reply::ok(brokers::portfolio_risk(held, equity, s.market, now));
    });
}

} // namespace selmora::demo::http
