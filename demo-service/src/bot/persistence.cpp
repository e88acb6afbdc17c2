// The bot's records in the store: one row per strategy, approval request, decision and account,
// each a JSON document of the record's stored form (every field, not only those the page reads),
// plus the bot's counters. Rows are written when their document changed.
#include "bot/persistence.hpp"

#include "store/store.hpp"

#include <algorithm>

namespace selmora::demo::bot {
namespace {

using nlohmann::json;

// Each record kind gets a table of id, owner and JSON text. Accounts are keyed by owner and
// connection, the CHECK on bot_meta allows only the single row with only = 1, and the index serves
// reading one user's decisions in id order.
const store::AreaSchema schema{
    "bot",
    {
        "CREATE TABLE bot_strategies (id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL, doc TEXT NOT NULL)",
        "CREATE TABLE bot_approvals (id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL, doc TEXT NOT NULL)",
        "CREATE TABLE bot_decisions (id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL, doc TEXT NOT NULL)",
        "CREATE INDEX bot_decisions_by_user ON bot_decisions (user_id, id)",
        R"(CREATE TABLE bot_accounts (user_id INTEGER NOT NULL, connection_id INTEGER NOT NULL,
               doc TEXT NOT NULL, PRIMARY KEY (user_id, connection_id)))",
        "CREATE TABLE bot_meta (only INTEGER PRIMARY KEY CHECK (only = 1), doc TEXT NOT NULL)",
    }};

// Times are stored as whole microseconds since the clock's epoch.
std::int64_t micros(TimePoint t) {
    return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}
TimePoint time_of(const json& j) {
    // A missing or non-numeric value reads as the epoch itself, not as an error.
    return TimePoint(std::chrono::microseconds(j.is_number() ? j.get<std::int64_t>() : 0));
}
// opt writes an empty optional as null, and opt_of reads a missing key or a null back as empty. A
// value of the wrong type makes get throw, which fails the whole read.
template <class T> json opt(const std::optional<T>& v) {
    return v ? json(*v) : json(nullptr);
}
template <class T> std::optional<T> opt_of(const json& j, const char* name) {
    const auto it = j.find(name);
    if (it == j.end() || it->is_null())
        return std::nullopt;
    return it->get<T>();
}
// Same rule as opt_of, with the microsecond count turned back into a time.
std::optional<TimePoint> opt_time(const json& j, const char* name) {
    const auto v = opt_of<std::int64_t>(j, name);
    return v ? std::optional<TimePoint>(TimePoint(std::chrono::microseconds(*v))) : std::nullopt;
}
// Any value other than the string "sell", including a missing one, reads as buy.
Side side_of(const json& j) {
    return j.is_string() && j.get<std::string>() == "sell" ? Side::sell : Side::buy;
}

// A stored field, or `fallback` when an older file has none (or null): a field added later never
// makes an older file unreadable.
template <class T> T field(const json& j, const char* name, T fallback = T{}) {
    const auto it = j.find(name);
    return it == j.end() || it->is_null() ? fallback : it->get<T>();
}
// Returns a static empty object when the key is missing or null, so callers can look inside it or
// loop over it without checks; such a loop runs zero times.
const json& part(const json& j, const char* name) {
    static const json none = json::object();
    const auto it = j.find(name);
    return it == j.end() || it->is_null() ? none : *it;
}

// Enums are stored by name. Files written before that hold the ordinal, which is still read.
const char* approval_state_word(ApprovalState state) {
    switch (state) {
    case ApprovalState::pending:
        return "pending";
    case ApprovalState::approved:
        return "approved";
    case ApprovalState::rejected:
        return "rejected";
    case ApprovalState::expired:
        return "expired";
    }
    // Reached only for a value outside the named enumerators.
    return "pending";
}
ApprovalState approval_state_of(const json& j) {
    // An ordinal is clamped into the four states, so 7 reads as ordinal 3 and -1 as ordinal 0.
    if (j.is_number_integer())
        return static_cast<ApprovalState>(std::clamp(j.get<int>(), 0, 3));
    for (const ApprovalState state :
         {ApprovalState::pending, ApprovalState::approved, ApprovalState::rejected, ApprovalState::expired})
        if (j.is_string() && j.get<std::string>() == approval_state_word(state))
            return state;
    return ApprovalState::expired; // unknown: never offered for an answer
}
OrderState order_state_of(const json& j) {
    if (j.is_number_integer())
        return static_cast<OrderState>(std::clamp(j.get<int>(), 0, 2));
    for (const OrderState state : {OrderState::queued, OrderState::filled, OrderState::rejected})
        if (j.is_string() && j.get<std::string>() == order_state_word(state))
            return state;
    return OrderState::rejected; // unknown: never filled
}

// The backtest is stored as one flat object with its version, summary, gate result and reasons, or
// as null when there is none.
json stored(const Strategy& s) {
    json backtest = nullptr;
    if (s.last_backtest)
        backtest = {{"version", s.last_backtest->version},
                    {"summary", s.last_backtest->summary},
                    {"passed", s.last_backtest->gate.passed},
                    {"reasons", s.last_backtest->gate.reasons}};
    json activated = nullptr;
    if (s.activated_at)
        activated = micros(*s.activated_at);
    return {{"id", s.id},
            {"user_id", s.user_id},
            {"name", s.name},
            {"kind", s.kind},
            {"status", s.status},
            {"version", s.version},
            {"approval", s.approval},
            {"symbols", s.symbols},
            {"allocation_pct", s.allocation_pct},
            {"params", s.params},
            {"connection_id", opt(s.connection_id)},
            {"last_backtest", backtest},
            {"created_at", micros(s.created_at)},
            {"activated_at", activated},
            {"first_paper_day", opt(s.first_paper_day)},
            {"last_session", opt(s.last_session)},
            {"last_evaluated_at", s.last_evaluated_at ? json(micros(*s.last_evaluated_at)) : json(nullptr)}};
}
// Every field falls back to the value a default-constructed Strategy holds, so a document missing
// keys still gives a complete record.
Strategy strategy_of(const json& j) {
    Strategy s;
    s.id = field<Id>(j, "id", s.id);
    s.user_id = field<UserId>(j, "user_id", s.user_id);
    s.name = field<std::string>(j, "name", s.name);
    s.kind = field<std::string>(j, "kind", s.kind);
    s.status = field<std::string>(j, "status", s.status);
    s.version = field<int>(j, "version", s.version);
    s.approval = field<std::string>(j, "approval", s.approval);
    s.symbols = field<std::vector<std::string>>(j, "symbols", s.symbols);
    s.allocation_pct = field<double>(j, "allocation_pct", s.allocation_pct);
    s.params = field<std::map<std::string, double>>(j, "params", s.params);
    // The optional fields read back as empty when absent, never as a fallback value.
    s.connection_id = opt_of<Id>(j, "connection_id");
    // The backtest is rebuilt only when its object has a version key, so a stored null leaves
    // last_backtest empty.
    if (const json& b = part(j, "last_backtest"); b.contains("version"))
        s.last_backtest = LastBacktest{field<int>(b, "version"), part(b, "summary"),
                                       {field<bool>(b, "passed"), field<std::vector<std::string>>(b, "reasons")}};
    // created_at is not optional here; a missing value becomes the epoch.
    s.created_at = time_of(part(j, "created_at"));
    s.activated_at = opt_time(j, "activated_at");
    s.first_paper_day = opt_of<DayNumber>(j, "first_paper_day");
    s.last_session = opt_of<DayNumber>(j, "last_session");
    s.last_evaluated_at = opt_time(j, "last_evaluated_at");
    return s;
}

// Side and state are written as words and times as microseconds; state is read back through
// approval_state_of, which also accepts ordinals.
json stored(const ApprovalRequest& r) {
    return {{"id", r.id},
            {"user_id", r.user_id},
            {"strategy_id", r.strategy_id},
            {"decision_id", r.decision_id},
            {"strategy", r.strategy},
            {"side", side_word(r.side)},
            {"qty", r.qty},
            {"symbol", r.symbol},
            {"price", r.price},
            {"reason", r.reason},
            {"stop", opt(r.stop)},
            {"target", opt(r.target)},
            {"created_at", micros(r.created_at)},
            {"expires_at", micros(r.expires_at)},
            {"steps", r.steps},
            {"state", approval_state_word(r.state)},
            {"order_id", opt(r.order_id)}};
}
ApprovalRequest approval_of(const json& j) {
    ApprovalRequest r;
    r.id = field<Id>(j, "id", r.id);
    r.user_id = field<UserId>(j, "user_id", r.user_id);
    r.strategy_id = field<Id>(j, "strategy_id", r.strategy_id);
    r.decision_id = field<Id>(j, "decision_id", r.decision_id);
    r.strategy = field<std::string>(j, "strategy", r.strategy);
    // A missing side reads as buy.
    r.side = side_of(part(j, "side"));
    r.qty = field<long long>(j, "qty", r.qty);
    r.symbol = field<std::string>(j, "symbol", r.symbol);
    r.price = field<double>(j, "price", r.price);
    r.reason = field<std::string>(j, "reason", r.reason);
    r.stop = opt_of<double>(j, "stop");
    r.target = opt_of<double>(j, "target");
    r.created_at = time_of(part(j, "created_at"));
    r.expires_at = time_of(part(j, "expires_at"));
    r.steps = field<std::vector<ReasoningStep>>(j, "steps", r.steps);
    // An unrecognised state word reads as expired, so the request is never offered for an answer.
    r.state = approval_state_of(part(j, "state"));
    r.order_id = opt_of<Id>(j, "order_id");
    return r;
}

// Proposal and risk are written as nested objects, and the decision's inputs JSON goes in as it
// is.
json stored(const Decision& d) {
    return {{"id", d.id},
            {"user_id", d.user_id},
            {"strategy_id", opt(d.strategy_id)},
            {"ts", micros(d.ts)},
            {"day", d.day},
            {"symbol", d.symbol},
            {"action", d.action},
            {"proposal",
             {{"side", d.proposal.side},
              {"qty", d.proposal.qty},
              {"price", opt(d.proposal.price)},
              {"stop", opt(d.proposal.stop)}}},
            {"risk", {{"approved", opt(d.risk.approved)}, {"reasons", d.risk.reasons}, {"note", d.risk.note}}},
            {"order_state", opt(d.order_state)},
            {"order_id", opt(d.order_id)},
            {"mode", d.mode},
            {"inputs", d.inputs}};
}
// When the proposal or risk object is missing, part supplies an empty one, so their fields take
// default values.
Decision decision_of(const json& j) {
    Decision d;
    d.id = field<Id>(j, "id", d.id);
    d.user_id = field<UserId>(j, "user_id", d.user_id);
    d.strategy_id = opt_of<Id>(j, "strategy_id");
    d.ts = time_of(part(j, "ts"));
    d.day = field<DayNumber>(j, "day", d.day);
    d.symbol = field<std::string>(j, "symbol", d.symbol);
    d.action = field<std::string>(j, "action", d.action);
    const json& p = part(j, "proposal");
    d.proposal = {field<std::string>(p, "side"), field<long long>(p, "qty"), opt_of<double>(p, "price"),
                  opt_of<double>(p, "stop")};
    const json& r = part(j, "risk");
    d.risk = {opt_of<bool>(r, "approved"), field<std::vector<std::string>>(r, "reasons"),
              field<std::string>(r, "note")};
    d.order_state = opt_of<std::string>(j, "order_state");
    d.order_id = opt_of<Id>(j, "order_id");
    d.mode = field<std::string>(j, "mode", d.mode);
    // inputs becomes an empty object when it was missing or null.
    d.inputs = part(j, "inputs");
    return d;
}

json stored(const Order& o) {
    json filled_at = nullptr;
    if (o.filled_at)
        filled_at = micros(*o.filled_at);
    return {{"id", o.id},
            {"user_id", o.user_id},
            {"strategy_id", opt(o.strategy_id)},
            {"decision_id", opt(o.decision_id)},
            {"symbol", o.symbol},
            {"side", side_word(o.side)},
            {"qty", o.qty},
            {"ref_price", o.ref_price},
            {"stop", opt(o.stop)},
            {"target", opt(o.target)},
            {"stop_loss", o.stop_loss},
            {"placed_at", micros(o.placed_at)},
            {"session", o.session},
            {"state", order_state_word(o.state)},
            {"fill_price", opt(o.fill_price)},
            {"filled_at", filled_at},
            {"reason", o.reason}};
}
// Mirrors stored(Order) key for key, and it is also used for each order inside a stored ledger.
Order order_of(const json& j) {
    Order o;
    o.id = field<Id>(j, "id", o.id);
    o.user_id = field<UserId>(j, "user_id", o.user_id);
    o.strategy_id = opt_of<Id>(j, "strategy_id");
    o.decision_id = opt_of<Id>(j, "decision_id");
    o.symbol = field<std::string>(j, "symbol", o.symbol);
    o.side = side_of(part(j, "side"));
    o.qty = field<long long>(j, "qty", o.qty);
    o.ref_price = field<double>(j, "ref_price", o.ref_price);
    o.stop = opt_of<double>(j, "stop");
    o.target = opt_of<double>(j, "target");
    o.stop_loss = field<bool>(j, "stop_loss", o.stop_loss);
    o.placed_at = time_of(part(j, "placed_at"));
    o.session = field<DayNumber>(j, "session", o.session);
    // An unknown state word reads as rejected, so such an order is never scored as filled.
    o.state = order_state_of(part(j, "state"));
    o.fill_price = opt_of<double>(j, "fill_price");
    o.filled_at = opt_time(j, "filled_at");
    o.reason = field<std::string>(j, "reason", o.reason);
    return o;
}

// Collects one account's positions, orders, trades and snapshots into a single document; each
// snapshot is a compact [day, equity, cash] array.
json stored(const PracticeLedger& l) {
    json positions = json::array(), orders = json::array(), trades = json::array(), snapshots = json::array();
    for (const Position& p : l.positions())
        positions.push_back({{"strategy_id", opt(p.strategy_id)},
                             {"symbol", p.symbol},
                             {"qty", p.qty},
                             {"avg_price", p.avg_price},
                             {"stop", opt(p.stop)},
                             {"target", opt(p.target)},
                             {"opened_day", p.opened_day},
                             {"last_price", p.last_price}});
    for (const Order& o : l.orders())
        orders.push_back(stored(o));
    for (const ClosedTrade& t : l.trades())
        trades.push_back({{"strategy_id", opt(t.strategy_id)},
                          {"symbol", t.symbol},
                          {"qty", t.qty},
                          {"entry_price", t.entry_price},
                          {"exit_price", t.exit_price},
                          {"pnl", t.pnl},
                          {"ret", t.ret},
                          {"opened_day", t.opened_day},
                          {"closed_day", t.closed_day}});
    for (const EquitySnapshot& e : l.snapshots())
        snapshots.push_back(json::array({e.day, e.equity, e.cash}));
    return {{"starting_cash", l.starting_cash()},
            {"cash", l.cash()},
            {"slippage_bps", l.slippage_bps()},
            {"positions", positions},
            {"orders", orders},
            {"trades", trades},
            {"snapshots", snapshots}};
}
PracticeLedger ledger_of(const json& j) {
    std::vector<Position> positions;
    std::vector<Order> orders;
    std::vector<ClosedTrade> trades;
    std::vector<EquitySnapshot> snapshots;
    // The records are rebuilt in stored order and handed to PracticeLedger::restore, which
    // receives them already complete.
    for (const json& p : part(j, "positions"))
        positions.push_back({opt_of<Id>(p, "strategy_id"), field<std::string>(p, "symbol"),
                             field<long long>(p, "qty"), field<double>(p, "avg_price"), opt_of<double>(p, "stop"),
                             opt_of<double>(p, "target"), field<DayNumber>(p, "opened_day"),
                             field<double>(p, "last_price")});
    for (const json& o : part(j, "orders"))
        orders.push_back(order_of(o));
    for (const json& t : part(j, "trades"))
        trades.push_back({opt_of<Id>(t, "strategy_id"), field<std::string>(t, "symbol"), field<long long>(t, "qty"),
                          field<double>(t, "entry_price"), field<double>(t, "exit_price"), field<double>(t, "pnl"),
                          field<double>(t, "ret"), field<DayNumber>(t, "opened_day"),
                          field<DayNumber>(t, "closed_day")});
    // Snapshots are read by position, so an array with fewer than three entries makes at throw and
    // fails the whole load.
    for (const json& e : part(j, "snapshots"))
        snapshots.push_back({e.at(0).get<DayNumber>(), e.at(1).get<double>(), e.at(2).get<double>()});
    return PracticeLedger::restore(field<double>(j, "starting_cash"), field<double>(j, "cash"),
                                   field<double>(j, "slippage_bps"), std::move(positions), std::move(orders),
                                   std::move(trades), std::move(snapshots));
}

// Writes compact one-line text and replaces invalid UTF-8 instead of throwing. Since nlohmann
// objects keep their keys sorted, an unchanged record gives the same text each time, and persist
// relies on this to skip unchanged rows.
std::string text(const json& j) {
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace

// Creates the bot tables when needed, then replaces everything in memory with what the store
// holds, all with the mutex held.
void Bot::attach(store::Store& store) {
    std::lock_guard lock(m_mutex);
    store.migrate(schema);
    m_store = &store;
    load();
}

// Every in-memory record and every saved copy is dropped before reading, so a reload never mixes
// old and new state.
void Bot::load() {
    m_strategies.clear();
    m_approvals.clear();
    m_decisions.clear();
    m_accounts.clear();
    m_paper_days.clear();
    m_saved_strategies.clear();
    m_saved_approvals.clear();
    m_saved_accounts.clear();
    m_dirty_decisions.clear();
    ++m_decisions_version; // the records are read afresh
    m_saved_meta.clear();
    // The counter restarts at 1 and is replaced by the stored next_id only when the meta row
    // exists.
    m_next_id = 1;
    m_store->read([&](store::Transaction& tx) {
        auto strategies = tx.prepare("SELECT id, doc FROM bot_strategies ORDER BY id");
        while (strategies.step()) {
            const std::string doc = strategies.text(1);
            m_strategies.push_back(strategy_of(json::parse(doc)));
            // The row's exact text is kept per id so that persist can tell whether the record
            // changed.
            m_saved_strategies[m_strategies.back().id] = doc;
        }
        auto approvals = tx.prepare("SELECT id, doc FROM bot_approvals ORDER BY id");
        while (approvals.step()) {
            const std::string doc = approvals.text(1);
            m_approvals.push_back(approval_of(json::parse(doc)));
            m_saved_approvals[m_approvals.back().id] = doc;
        }
        // Decisions keep no text copy; persist treats the first m_saved_decisions of them as
        // stored unless they are marked dirty.
        auto decisions = tx.prepare("SELECT doc FROM bot_decisions ORDER BY id");
        while (decisions.step())
            m_decisions.push_back(decision_of(json::parse(decisions.text(0))));
        // Accounts have no id column, so they are keyed in memory by the pair of owner and
        // connection, the same pair that forms the table's primary key.
        auto accounts = tx.prepare("SELECT user_id, connection_id, doc FROM bot_accounts");
        while (accounts.step()) {
            const AccountKey key{static_cast<UserId>(accounts.integer(0)), static_cast<Id>(accounts.integer(1))};
            const std::string doc = accounts.text(2);
            m_accounts.insert_or_assign(key, ledger_of(json::parse(doc)));
            m_saved_accounts[key] = doc;
        }
        auto meta = tx.prepare("SELECT doc FROM bot_meta WHERE only = 1");
        if (meta.step()) {
            m_saved_meta = meta.text(0);
            const json j = json::parse(m_saved_meta);
            // A meta document without next_id keeps the counter at 1.
            m_next_id = field<Id>(j, "next_id", m_next_id);
            for (const auto& [id, days] : part(j, "paper_days").items())
                m_paper_days[static_cast<Id>(std::stoull(id))] = days.get<std::vector<DayNumber>>();
        }
    });
    // Every decision just read counts as stored.
    m_saved_decisions = m_decisions.size();
}

void Bot::persist() {
    if (!m_store)
        return;
    // All documents are serialised before the transaction opens. owners maps each strategy and
    // approval id to its user for the user_id column.
    std::map<Id, std::string> strategies, approvals;
    std::map<Id, UserId> owners;
    for (const Strategy& s : m_strategies) {
        strategies[s.id] = text(stored(s));
        owners[s.id] = s.user_id;
    }
    for (const ApprovalRequest& r : m_approvals) {
        approvals[r.id] = text(stored(r));
        owners[r.id] = r.user_id;
    }
    std::map<AccountKey, std::string> accounts;
    for (const auto& [key, ledger] : m_accounts)
        accounts[key] = text(stored(ledger));
    json paper = json::object();
    for (const auto& [id, days] : m_paper_days)
        paper[std::to_string(id)] = days;
    const std::string meta = text({{"next_id", m_next_id}, {"paper_days", paper}});

    try {
        m_store->write([&](store::Transaction& tx) {
            // A row is written only when it is new or its text differs from the copy last read or
            // written.
            for (const auto& [id, doc] : strategies)
                if (const auto it = m_saved_strategies.find(id); it == m_saved_strategies.end() || it->second != doc)
                    tx.run("INSERT OR REPLACE INTO bot_strategies (id, user_id, doc) VALUES (?, ?, ?)", id,
                           owners[id], doc);
            // A strategy that is no longer in memory is deleted from the store.
            for (const auto& [id, doc] : m_saved_strategies)
                if (!strategies.count(id))
                    tx.run("DELETE FROM bot_strategies WHERE id = ?", id);
            for (const auto& [id, doc] : approvals)
                if (const auto it = m_saved_approvals.find(id); it == m_saved_approvals.end() || it->second != doc)
                    tx.run("INSERT OR REPLACE INTO bot_approvals (id, user_id, doc) VALUES (?, ?, ?)", id, owners[id],
                           doc);
            for (std::size_t i = 0; i < m_decisions.size(); ++i) {
                const Decision& d = m_decisions[i];
                // Decisions below the saved count are skipped unless their id was marked dirty;
                // every later one is written.
                if (i < m_saved_decisions && !m_dirty_decisions.count(d.id))
                    continue;
                tx.run("INSERT OR REPLACE INTO bot_decisions (id, user_id, doc) VALUES (?, ?, ?)", d.id, d.user_id,
                       text(stored(d)));
            }
            for (const auto& [key, doc] : accounts)
                if (const auto it = m_saved_accounts.find(key); it == m_saved_accounts.end() || it->second != doc)
                    tx.run("INSERT OR REPLACE INTO bot_accounts (user_id, connection_id, doc) VALUES (?, ?, ?)",
                           key.first, key.second, doc);
            // The meta row holding next_id and paper_days is written only when its text changed.
            if (meta != m_saved_meta)
                tx.run("INSERT OR REPLACE INTO bot_meta (only, doc) VALUES (1, ?)", meta);
        });
    } catch (...) {
        load(); // back to what the file holds; the call that changed memory fails
        throw;
    }
    // The saved copies move forward only after the write commits, so the next persist compares
    // against what the store actually holds.
    m_saved_strategies = std::move(strategies);
    m_saved_approvals = std::move(approvals);
    m_saved_accounts = std::move(accounts);
    m_saved_meta = meta;
    // All decisions now count as stored, and the dirty marks are cleared with them.
    m_saved_decisions = m_decisions.size();
    m_dirty_decisions.clear();
}

} // namespace selmora::demo::bot
