#pragma once
// Broker connections: the catalog, each account's connections with their credentials sealed in
// the store, the bot's authorization to trade on one within caps, and the simulated brokerage
// account behind each connection. No HTTP here.
//
// Credentials are sealed one value at a time (AES-256-GCM, a fresh nonce each) with the store's
// key, which lives in its own 0600 file beside the database. They are opened only to read the
// simulated account, the way a real broker would be logged in to, and never leave this area.
#include "auth/outbox.hpp"
#include "common/area_error.hpp"
#include "common/clock.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace selmora::demo::store {
class Store;
}

namespace selmora::demo::brokers {

using UserId = std::uint64_t;
using ConnectionId = std::uint64_t;

// After authorizing a real-money account, the bot waits this long before its first order there:
// time for the e-mailed owner to press "Stop the bot trading" if it was not them.
inline constexpr std::chrono::minutes safety_delay{60};
// The caps an authorization may set (the dialog's bounds, enforced here too).
inline constexpr double max_order_cap = 25000;
inline constexpr double max_daily_cap = 250000;
inline constexpr std::size_t max_label_length = 100;

struct CredentialField {
    std::string key;
    std::string label;
    bool hidden = false;
};

// GET /api/v1/brokerages/catalog.
const nlohmann::json& catalog();
// The credential inputs of a broker id, in order; empty for a broker without any.
std::vector<CredentialField> credential_fields(std::string_view broker);

// A provider id the catalog offers: broker id and account mode ("paper", "sandbox", "readonly", "live").
struct Provider {
    std::string broker;
    std::string mode;
    bool real_money() const { return mode == "live" || mode == "readonly"; }
    bool can_trade() const { return mode != "readonly"; }
};
std::optional<Provider> find_provider(std::string_view provider_id);

struct Connection {
    ConnectionId id = 0;
    UserId user_id = 0;
    std::string label;
    std::string provider;
    std::string status = "active";
    bool real_money = false;
    bool can_trade = false;
    bool trade_enabled = false;
    std::optional<TimePoint> trading_active_from; // end of the safety delay, when one was set
    std::optional<double> max_order_value;
    std::optional<double> daily_notional_cap;
    std::string hint;
    TimePoint created_at{};

    bool trading_pending(TimePoint now) const {
        return trade_enabled && trading_active_from && now < *trading_active_from;
    }
};
// The `BrokerConnection` record; never carries a credential.
nlohmann::json connection_json(const Connection& c, TimePoint now);

struct ConnectRequest {
    std::string provider;
    std::string label;
    std::map<std::string, std::string> credentials;
};
// Reads the body alone: provider offered by the catalog, label, every required credential
// present and not blank. All problems at once, as a 422 list; the values are never echoed.
Result<ConnectRequest> parse_connect(const nlohmann::json& body);

struct AuthorizeRequest {
    double max_order_value = 0;
    double daily_notional_cap = 0;
    std::string confirm;
};
Result<AuthorizeRequest> parse_authorize(const nlohmann::json& body);

// What the bot's order path reads before each order on a connection.
struct TradingState {
    bool active = false;
    bool can_trade = false;
    bool real_money = false;
    bool trade_enabled = false;
    bool trading_pending = false;
    std::optional<double> max_order_value;
    std::optional<double> daily_notional_cap;
};

struct Holding {
    std::string symbol;
    long long qty = 0;
    double avg_price = 0;
};
// A simulated brokerage account: what it held when connected; its value moves with the market.
struct SimulatedAccount {
    double cash = 0;
    std::vector<Holding> holdings;
};

class Brokers {
  public:
    // `outbox` may be null (no development outbox): the authorization e-mail is then not kept.
    Brokers(store::Store& store, const Clock& clock, auth::Outbox* outbox, bool live_allowed);

    bool live_allowed() const { return m_live_allowed; }

    // Active connections of the account, oldest first.
    std::vector<Connection> list(UserId user) const;
    std::optional<Connection> find(UserId user, ConnectionId id) const;

    Result<Connection> connect(UserId user, const ConnectRequest& request, int max_connections);
    // `email` receives the notice of the authorization.
    Result<Connection> authorize(UserId user, ConnectionId id, const AuthorizeRequest& request,
                                 const std::string& email);
    Result<Connection> revoke(UserId user, ConnectionId id);
    // Removes the connection and erases its sealed credentials.
    std::optional<AreaError> remove(UserId user, ConnectionId id);

    // The hook of the bot's order path: none when the connection does not exist or is not theirs.
    std::optional<TradingState> trading_state(UserId user, ConnectionId id) const;

    // Logs in to the simulated broker with the stored credentials and reads the account; a
    // connection whose credentials no longer open is refused (unavailable), as a broker would.
    Result<SimulatedAccount> account(UserId user, ConnectionId id) const;

    // A demonstration account's practice connection, authorized with modest caps, so that a
    // fresh demo service shows a connected broker. Does nothing when the account has one.
    void seed_demo_connection(UserId user);

  private:
    Result<Connection> insert(UserId user, const ConnectRequest& request);
    void update(const Connection& next); // under m_mutex

    store::Store& m_store;
    const Clock& m_clock;
    auth::Outbox* m_outbox;
    bool m_live_allowed;
    mutable std::mutex m_mutex;
    std::map<ConnectionId, Connection> m_connections;
};

} // namespace selmora::demo::brokers
