/*
 * Keeps broker connections in two store tables: one row per connection, and one sealed row per
 * credential field. These are mirrored in an in-memory map that the constructor loads and that
 * later calls read and change under one mutex. parse_connect and parse_authorize turn request
 * bodies into requests. connect and authorize check them against the catalog, the account's limit
 * and the live-trading switch before insert or update write the store and then the map.
 * Credentials are sealed on insert and opened again only by account, whose simulated holdings
 * depend on the connection's ids alone.
 */
#include "brokers/brokers.hpp"


#include "common/crypto.hpp"
#include "common/names.hpp"
#include "common/fields.hpp"
#include "market/market.hpp"
#include "market/universe.hpp"
#include "store/store.hpp"

#include <algorithm>
#include <cmath>

namespace selmora::demo::brokers {
namespace {

// trade_enabled, trading_active_from and the caps start as 0 or null on insert and are written
// only by update; timestamps are stored as microseconds.
const store::AreaSchema schema{
    "brokers",
    {"CREATE TABLE broker_connections ("
     " id INTEGER PRIMARY KEY AUTOINCREMENT,"
     " user_id INTEGER NOT NULL,"
     " label TEXT NOT NULL,"
     " provider TEXT NOT NULL,"
     " trade_enabled INTEGER NOT NULL DEFAULT 0,"
     " trading_active_from INTEGER,"
     " max_order_value REAL,"
     " daily_notional_cap REAL,"
     " hint TEXT NOT NULL,"
     " created_at INTEGER NOT NULL);"
     "CREATE INDEX broker_connections_user ON broker_connections(user_id);"
     // One sealed value per credential field: nonce | ciphertext | tag.
     "CREATE TABLE broker_credentials ("
     " connection_id INTEGER NOT NULL REFERENCES broker_connections(id) ON DELETE CASCADE,"
     " field TEXT NOT NULL,"
     " sealed BLOB NOT NULL,"
     " PRIMARY KEY (connection_id, field));"}};

constexpr std::size_t max_credential_length = 4096;

// Stored times are whole microseconds since the clock's epoch; from_micros is the inverse, so
// anything finer than a microsecond is lost on the round trip.
std::int64_t micros(TimePoint at) {
    return std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
}
TimePoint from_micros(std::int64_t us) { return TimePoint(std::chrono::microseconds(us)); }

// Strips ASCII whitespace from both ends only; inner blanks stay, so a label with a doubled space
// must be typed that way in the confirmation phrase.
std::string trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

// Identifies the stored key without revealing it: the end of a field that is not secret (a key or
// account id), else the day it was stored.
std::string hint_for(const Provider& provider, const std::map<std::string, std::string>& credentials,
                     TimePoint now) {
    // Fields are walked in credential_fields order, so for tradier the hidden token is skipped and
    // the account id supplies the hint; a visible value shorter than 8 characters is passed over.
    // Example: key id PKABCDEFGH gives ...EFGH.
    for (const auto& field : credential_fields(provider.broker)) {
        if (field.hidden)
            continue;
        const std::string& value = credentials.at(field.key);
        if (value.size() >= 8)
            return "..." + value.substr(value.size() - 4);
    }
    // With no usable visible field, as for public and tastytrade whose fields are all hidden, the
    // hint is the first ten characters of the ISO timestamp, its date part.
    return "stored " + format_iso_datetime(now).substr(0, 10);
}

// A fixed bit-scrambling step: the same input always gives the same output, which is what makes
// opening_account repeatable.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// What the simulated account held on the day it was connected: a fixed function of the
// connection, so every read agrees. Real-money accounts are smaller than practice ones.
SimulatedAccount opening_account(const Connection& c) {
    const double start = c.real_money ? 25000 : 100000;
    std::vector<const market::Instrument*> stocks;
    for (const auto& instrument : market::Market::instruments())
        if (instrument.kind == "stock")
            stocks.push_back(&instrument);
    // Cash is 55% of the start, 55000 for practice or 13750 for real money; the three holdings
    // take about 15% each.
    SimulatedAccount account{start * 0.55, {}};
    // Seeded only from the ids, so every read of the same connection picks the same stocks; each
    // pick is erased so the symbols differ, and fewer than three are picked if fewer stocks exist.
    std::uint64_t state = mix(c.id * 7919 + c.user_id);
    for (int k = 0; k < 3 && !stocks.empty(); ++k) {
        state = mix(state);
        const auto* pick = stocks[state % stocks.size()];
        stocks.erase(std::find(stocks.begin(), stocks.end(), pick));
        // Quantity is 15% of the start at the anchor price, rounded, and at least 1. Example:
        // 100000 × 0.15 / 200 = 75 shares; a stock priced above 30000 still gets 1.
        const auto qty = std::max<long long>(1, std::llround(start * 0.15 / pick->anchor_price));
        account.holdings.push_back({pick->symbol, qty, pick->anchor_price});
    }
    return account;
}

} // namespace

// Authorization details appear only while trade_enabled is set, so a revoked connection reports
// nulls for its caps and start time.
nlohmann::json connection_json(const Connection& c, TimePoint now) {
    auto optional_number = [](const std::optional<double>& v) { return v ? nlohmann::json(*v) : nlohmann::json(); };
    return nlohmann::json{
        {"id", c.id},
        {"label", c.label},
        {"status", c.status},
        {"provider", c.provider},
        {"real_money", c.real_money},
        {"can_trade", c.can_trade},
        {"trade_enabled", c.trade_enabled},
        {"trading_pending", c.trading_pending(now)},
        {"trading_active_from",
         c.trade_enabled && c.trading_active_from ? nlohmann::json(format_iso_datetime(*c.trading_active_from))
                                                  : nlohmann::json()},
        {"hint", c.hint},
        {"max_order_value", c.trade_enabled ? optional_number(c.max_order_value) : nlohmann::json()},
        {"daily_notional_cap", c.trade_enabled ? optional_number(c.daily_notional_cap) : nlohmann::json()},
        {"created_at", format_iso_datetime(c.created_at)},
    };
}

Result<ConnectRequest> parse_connect(const nlohmann::json& body) {
    FieldReader in(body);
    ConnectRequest request;
    request.provider = in.text("provider");
    request.label = in.text("label");
    const auto provider = find_provider(request.provider);
    // The provider is judged only when the earlier reads passed, so a missing provider field
    // yields one problem, not two.
    if (in.ok() && !provider)
        in.add("provider", "This account type is not offered.");
    if (in.ok()) {
        NameCheck label = check_name(request.label, "Give the connection a name.");
        if (label.ok())
            request.label = std::move(label.name);
        else
            in.add("label", label.problem, label.type);
    }

    // A missing or null credentials value is not itself an error; each required field then fails
    // as missing below.
    const nlohmann::json* given = in.raw("credentials");
    if (given && !given->is_null() && !given->is_object())
        in.add("credentials", "credentials must be an object.", "dict_type");
    // Each field of the provider's broker is checked; the stored value is the untrimmed string,
    // trimming only decides blankness, and the 4096 limit is on the untrimmed length in bytes.
    if (provider) {
        auto issues = nlohmann::json::array();
        for (const auto& field : credential_fields(provider->broker)) {
            const nlohmann::json* value = nullptr;
            if (given && given->is_object()) {
                auto it = given->find(field.key);
                if (it != given->end())
                    value = &*it;
            }
            // The message names the field, never its value.
            if (!value || !value->is_string() || trim(value->get<std::string>()).empty())
                issues.push_back(field_issue({"body", "credentials", field.key}, field.label + " is required.",
                                             "missing"));
            else if (value->get<std::string>().size() > max_credential_length)
                issues.push_back(field_issue({"body", "credentials", field.key}, field.label + " is too long."));
            else
                request.credentials[field.key] = value->get<std::string>();
        }
        // Field problems are appended after the reader's own so one 422 carries every problem;
        // when the reader had none, an empty invalid_input list is started.
        if (!issues.empty() || !in.ok()) {
            AreaError error = in.ok() ? invalid_input(nlohmann::json::array()) : in.error();
            for (auto& issue : issues)
                error.detail.push_back(std::move(issue));
            return error;
        }
    }
    // Reached when the provider is unknown, so the credentials were never examined.
    if (!in.ok())
        return in.error();
    return request;
}

Result<AuthorizeRequest> parse_authorize(const nlohmann::json& body) {
    FieldReader in(body);
    AuthorizeRequest request;
    // Each cap must be finite, above 0 and at most its bound. Example: 30000 for max_order_value
    // gives "At most 25000 dollars.", while 0 or NaN gives greater_than. An absent number yields 0
    // here; the request is returned only if the reader then reports no problem.
    auto cap = [&in](const std::string& name, double upper) {
        const auto value = in.number(name);
        if (!value)
            return 0.0;
        if (!std::isfinite(*value) || *value <= 0)
            in.add(name, "Caps must be positive amounts of dollars.", "greater_than");
        else if (*value > upper)
            in.add(name, "At most " + std::to_string(static_cast<long long>(upper)) + " dollars.", "less_than_equal");
        return *value;
    };
    request.max_order_value = cap("max_order_value", max_order_cap);
    request.daily_notional_cap = cap("daily_notional_cap", max_daily_cap);
    request.confirm = in.text("confirm");
    if (!in.ok())
        return in.error();
    return request;
}

Brokers::Brokers(store::Store& store, const Clock& clock, auth::Outbox* outbox, bool live_allowed)
    : m_store(store), m_clock(clock), m_outbox(outbox), m_live_allowed(live_allowed) {
    store.migrate(schema);
    store.read([&](store::Transaction& tx) {
        // Freed pages are zeroed, so an erased credential leaves no sealed bytes behind in the file.
        tx.run("PRAGMA secure_delete = ON");
        auto rows = tx.prepare("SELECT id, user_id, label, provider, trade_enabled, trading_active_from, "
                               "max_order_value, daily_notional_cap, hint, created_at FROM broker_connections");
        while (rows.step()) {
            Connection c;
            c.id = static_cast<ConnectionId>(rows.integer(0));
            c.user_id = static_cast<UserId>(rows.integer(1));
            c.label = rows.text(2);
            c.provider = rows.text(3);
            // A provider the catalog no longer offers keeps its row but is marked unavailable with
            // real_money and can_trade false, and authorize then refuses it.
            const auto provider = find_provider(c.provider);
            if (!provider)
                c.status = "unavailable"; // an account type no longer offered
            c.real_money = provider && provider->real_money();
            c.can_trade = provider && provider->can_trade();
            c.trade_enabled = rows.integer(4) != 0;
            // Null columns stay as empty optionals, so a connection never authorized has no caps
            // and no start time.
            if (!rows.is_null(5))
                c.trading_active_from = from_micros(rows.integer(5));
            if (!rows.is_null(6))
                c.max_order_value = rows.real(6);
            if (!rows.is_null(7))
                c.daily_notional_cap = rows.real(7);
            c.hint = rows.text(8);
            c.created_at = from_micros(rows.integer(9));
            m_connections[c.id] = std::move(c);
        }
    });
}

// The map is keyed by id and ids come from AUTOINCREMENT, so iteration yields the user's
// connections in creation order.
std::vector<Connection> Brokers::list(UserId user) const {
    std::lock_guard lock(m_mutex);
    std::vector<Connection> out;
    for (const auto& [id, c] : m_connections)
        if (c.user_id == user)
            out.push_back(c);
    return out;
}

std::optional<Connection> Brokers::find(UserId user, ConnectionId id) const {
    std::lock_guard lock(m_mutex);
    auto it = m_connections.find(id);
    // A connection owned by another user is reported exactly like a missing one.
    if (it == m_connections.end() || it->second.user_id != user)
        return std::nullopt;
    return it->second;
}

// Runs with m_mutex held and a provider already found by the caller. The connection row and its
// sealed credentials go in one write. last_insert_rowid is read inside that same transaction so
// the credentials point at the new row. The map gets the connection only after the write returns
// its id.
Result<Connection> Brokers::insert(UserId user, const ConnectRequest& request) {
    const auto provider = find_provider(request.provider);
    const TimePoint now = m_clock.now();
    Connection c;
    c.user_id = user;
    c.label = request.label;
    c.provider = request.provider;
    c.real_money = provider->real_money();
    c.can_trade = provider->can_trade();
    c.hint = hint_for(*provider, request.credentials, now);
    c.created_at = now;
    const std::string& key = m_store.sealing_key();
    c.id = m_store.write([&](store::Transaction& tx) {
        tx.run("INSERT INTO broker_connections (user_id, label, provider, hint, created_at) VALUES (?, ?, ?, ?, ?)",
               user, c.label, c.provider, c.hint, micros(now));
        auto last = tx.prepare("SELECT last_insert_rowid()");
        last.step();
        const auto id = last.integer(0);
        for (const auto& [field, value] : request.credentials) {
            // Each value is sealed separately and stored under its field name, so one connection
            // has one row per credential field.
            const std::string sealed = crypto::seal(key, value);
            tx.run("INSERT INTO broker_credentials (connection_id, field, sealed) VALUES (?, ?, ?)", id, field,
                   store::Blob{sealed});
        }
        return static_cast<ConnectionId>(id);
    });
    m_connections[c.id] = c;
    return c;
}

// Refusals come in order: unknown provider as 422, live mode while live trading is off, then the
// per-user limit counted over all the user's connections, unavailable ones included. The lock is
// held from the count through insert so two concurrent connects cannot both pass the count.
Result<Connection> Brokers::connect(UserId user, const ConnectRequest& request, int max_connections) {
    const auto provider = find_provider(request.provider);
    if (!provider)
        return invalid_field("provider", "This account type is not offered.");
    if (provider->mode == "live" && !m_live_allowed)
        return coded_error(ErrorKind::forbidden, "live_trading_disabled");
    std::lock_guard lock(m_mutex);
    const auto held = std::count_if(m_connections.begin(), m_connections.end(),
                                    [user](const auto& entry) { return entry.second.user_id == user; });
    if (held >= max_connections)
        return coded_error(ErrorKind::forbidden, "limit_reached",
                           {{"limit", "max_broker_connections"}, {"allowed", max_connections}});
    return insert(user, request);
}

// Writes only the authorization columns; label, provider and hint never change after insert. The
// map entry is replaced after the store write.
void Brokers::update(const Connection& next) {
    m_store.write([&](store::Transaction& tx) {
        tx.run("UPDATE broker_connections SET trade_enabled = ?, trading_active_from = ?, max_order_value = ?, "
               "daily_notional_cap = ? WHERE id = ?",
               next.trade_enabled,
               next.trading_active_from ? std::optional<std::int64_t>(micros(*next.trading_active_from))
                                        : std::nullopt,
               next.max_order_value, next.daily_notional_cap, next.id);
    });
    m_connections[next.id] = next;
}

// Checks run in order: owner, status active, can_trade, the live switch for real money, then the
// typed phrase. Readonly providers are real money but stop at the view-only check. Example: label
// Alpaca practice needs AUTHORIZE Alpaca practice.
Result<Connection> Brokers::authorize(UserId user, ConnectionId id, const AuthorizeRequest& request,
                                      const std::string& email) {
    std::unique_lock lock(m_mutex);
    auto it = m_connections.find(id);
    if (it == m_connections.end() || it->second.user_id != user)
        return area_error(ErrorKind::not_found, "No such broker connection.");
    Connection next = it->second;
    if (next.status != "active")
        return coded_error(ErrorKind::bad_request, "connection_unavailable");
    if (!next.can_trade)
        return area_error(ErrorKind::bad_request, "This connection is view only; the bot cannot trade on it.");
    if (next.real_money && !m_live_allowed)
        return coded_error(ErrorKind::forbidden, "live_trading_disabled");
    // Compared after trimming, so a stray blank from copying the phrase is forgiven; letter case is not.
    const std::string phrase = "AUTHORIZE " + next.label;
    if (trim(request.confirm) != phrase)
        return coded_error(ErrorKind::bad_request, "confirmation_mismatch", {{"type_exactly", phrase}});
    const TimePoint now = m_clock.now();
    next.trade_enabled = true;
    next.max_order_value = request.max_order_value;
    next.daily_notional_cap = request.daily_notional_cap;
    // Real money waits 60 minutes, so trading_pending stays true until now plus safety_delay;
    // practice accounts trade at once with no start time. Authorizing again restarts the delay.
    next.trading_active_from = next.real_money ? std::optional<TimePoint>(now + safety_delay) : std::nullopt;
    update(next);
    // Released before the outbox is called, so sending the notice never holds the connections
    // mutex.
    lock.unlock();
    if (m_outbox && !email.empty())
        m_outbox->send(auth::OutboxMessage{email, "trading_authorized", "", format_iso_datetime(now), ""});
    return next;
}

// Clears trading and both caps but keeps the connection and its credentials; status is not
// checked, so an unavailable connection can be revoked too.
Result<Connection> Brokers::revoke(UserId user, ConnectionId id) {
    std::lock_guard lock(m_mutex);
    auto it = m_connections.find(id);
    if (it == m_connections.end() || it->second.user_id != user)
        return area_error(ErrorKind::not_found, "No such broker connection.");
    Connection next = it->second;
    next.trade_enabled = false;
    next.trading_active_from.reset();
    next.max_order_value.reset();
    next.daily_notional_cap.reset();
    update(next);
    return next;
}

std::optional<AreaError> Brokers::remove(UserId user, ConnectionId id) {
    std::lock_guard lock(m_mutex);
    auto it = m_connections.find(id);
    if (it == m_connections.end() || it->second.user_id != user)
        return area_error(ErrorKind::not_found, "No such broker connection.");
    // Both deletes run in one write, credentials before the connection row.
    m_store.write([&](store::Transaction& tx) {
        tx.run("DELETE FROM broker_credentials WHERE connection_id = ?", id);
        tx.run("DELETE FROM broker_connections WHERE id = ?", id);
    });
    // The journal still holds the pages as they were; fold it into the zeroed file now.
    m_store.read([](store::Transaction& tx) { tx.run("PRAGMA wal_checkpoint(TRUNCATE)"); });
    // it stays valid across the store calls because the map is only changed under the lock held
    // here.
    m_connections.erase(it);
    return std::nullopt;
}

// Works from one copy taken through find; caps are reported only while trading is enabled,
// matching connection_json.
std::optional<TradingState> Brokers::trading_state(UserId user, ConnectionId id) const {
    const auto c = find(user, id);
    if (!c)
        return std::nullopt;
    TradingState state;
    state.active = c->status == "active";
    state.can_trade = c->can_trade;
    state.real_money = c->real_money;
    state.trade_enabled = c->trade_enabled;
    state.trading_pending = c->trading_pending(m_clock.now());
    if (c->trade_enabled) {
        state.max_order_value = c->max_order_value;
        state.daily_notional_cap = c->daily_notional_cap;
    }
    return state;
}

Result<SimulatedAccount> Brokers::account(UserId user, ConnectionId id) const {
    const auto c = find(user, id);
    if (!c)
        return area_error(ErrorKind::not_found, "No such broker connection.");
    // The simulated broker signs in with the stored keys: every one must still open.
    const std::string& key = m_store.sealing_key();
    // Every credential row of the connection must open under the current sealing key; once one
    // fails the rest are not tried. A connection with no credential rows passes.
    const bool opened = m_store.read([&](store::Transaction& tx) {
        auto rows = tx.prepare("SELECT sealed FROM broker_credentials WHERE connection_id = ?");
        rows.bind(1, static_cast<std::int64_t>(id));
        bool all = true;
        while (rows.step())
            all = all && crypto::open(key, rows.text(0)).has_value();
        return all;
    });
    // A failure here is unavailable rather than not_found; the holdings then come from
    // opening_account, not from anything stored.
    if (!opened)
        return area_error(ErrorKind::unavailable, "the broker refused the stored keys; reconnect it");
    return opening_account(*c);
}

// Any existing connection of the user, whatever its status, stops the seeding.
void Brokers::seed_demo_connection(UserId user) {
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [id, c] : m_connections)
            if (c.user_id == user)
                return;
    }
    // Keys made up on the spot: the simulated broker accepts any, and none is built in.
    ConnectRequest request{"alpaca_paper",
                           "Alpaca practice",
                           {{"key_id", "PK" + crypto::random_token(12)}, {"secret", crypto::random_token(30)}}};
    // Locked again because insert and update both expect m_mutex held; the new connection is
    // authorized directly with caps 5000 and 25000, with no confirmation phrase, safety delay or
    // e-mail.
    std::lock_guard lock(m_mutex);
    auto inserted = insert(user, request);
    Connection next = std::get<Connection>(inserted);
    next.trade_enabled = true;
    next.max_order_value = 5000;
    next.daily_notional_cap = 25000;
    update(next);
}

} // namespace selmora::demo::brokers
