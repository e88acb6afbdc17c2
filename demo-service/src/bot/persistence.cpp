// The bot's records in the store: one row per strategy, approval request, decision and account,
// each a JSON document of the record's stored form (every field, not only those the page reads),
// plus the bot's counters. Rows are written when their document changed.
#include "bot/persistence.hpp"

#include "store/store.hpp"

namespace selmora::demo::bot {
namespace {

using nlohmann::json;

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

std::int64_t micros(TimePoint t) {
    return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}
TimePoint time_of(const json& j) {
    return TimePoint(std::chrono::microseconds(j.get<std::int64_t>()));
}
template <class T> json opt(const std::optional<T>& v) {
    return v ? json(*v) : json(nullptr);
}
template <class T> std::optional<T> opt_of(const json& j, const char* name) {
    const auto it = j.find(name);
    if (it == j.end() || it->is_null())
        return std::nullopt;
    return it->get<T>();
}
std::optional<TimePoint> opt_time(const json& j, const char* name) {
    const auto v = opt_of<std::int64_t>(j, name);
    return v ? std::optional<TimePoint>(TimePoint(std::chrono::microseconds(*v))) : std::nullopt;
}
Side side_of(const json& j) {
    return j.get<std::string>() == "sell" ? Side::sell : Side::buy;
}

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
            {"first_paper_day", opt(s.first_paper_day)}};
}
Strategy strategy_of(const json& j) {
    Strategy s;
    s.id = j.at("id").get<Id>();
    s.user_id = j.at("user_id").get<UserId>();
    s.name = j.at("name").get<std::string>();
    s.kind = j.at("kind").get<std::string>();
    s.status = j.at("status").get<std::string>();
    s.version = j.at("version").get<int>();
    s.approval = j.at("approval").get<std::string>();
    s.symbols = j.at("symbols").get<std::vector<std::string>>();
    s.allocation_pct = j.at("allocation_pct").get<double>();
    s.params = j.at("params").get<std::map<std::string, double>>();
    s.connection_id = opt_of<Id>(j, "connection_id");
    if (const json& b = j.at("last_backtest"); !b.is_null())
        s.last_backtest = LastBacktest{b.at("version").get<int>(), b.at("summary"),
                                       {b.at("passed").get<bool>(), b.at("reasons").get<std::vector<std::string>>()}};
    s.created_at = time_of(j.at("created_at"));
    s.activated_at = opt_time(j, "activated_at");
    s.first_paper_day = opt_of<DayNumber>(j, "first_paper_day");
    return s;
}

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
            {"state", static_cast<int>(r.state)},
            {"order_id", opt(r.order_id)}};
}
ApprovalRequest approval_of(const json& j) {
    ApprovalRequest r;
    r.id = j.at("id").get<Id>();
    r.user_id = j.at("user_id").get<UserId>();
    r.strategy_id = j.at("strategy_id").get<Id>();
    r.decision_id = j.at("decision_id").get<Id>();
    r.strategy = j.at("strategy").get<std::string>();
    r.side = side_of(j.at("side"));
    r.qty = j.at("qty").get<long long>();
    r.symbol = j.at("symbol").get<std::string>();
    r.price = j.at("price").get<double>();
    r.reason = j.at("reason").get<std::string>();
    r.stop = opt_of<double>(j, "stop");
    r.target = opt_of<double>(j, "target");
    r.created_at = time_of(j.at("created_at"));
    r.expires_at = time_of(j.at("expires_at"));
    r.steps = j.at("steps").get<std::vector<ReasoningStep>>();
    r.state = static_cast<ApprovalState>(j.at("state").get<int>());
    r.order_id = opt_of<Id>(j, "order_id");
    return r;
}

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
Decision decision_of(const json& j) {
    Decision d;
    d.id = j.at("id").get<Id>();
    d.user_id = j.at("user_id").get<UserId>();
    d.strategy_id = opt_of<Id>(j, "strategy_id");
    d.ts = time_of(j.at("ts"));
    d.day = j.at("day").get<DayNumber>();
    d.symbol = j.at("symbol").get<std::string>();
    d.action = j.at("action").get<std::string>();
    const json& p = j.at("proposal");
    d.proposal = {p.at("side").get<std::string>(), p.at("qty").get<long long>(), opt_of<double>(p, "price"),
                  opt_of<double>(p, "stop")};
    const json& r = j.at("risk");
    d.risk = {opt_of<bool>(r, "approved"), r.at("reasons").get<std::vector<std::string>>(),
              r.at("note").get<std::string>()};
    d.order_state = opt_of<std::string>(j, "order_state");
    d.order_id = opt_of<Id>(j, "order_id");
    d.mode = j.at("mode").get<std::string>();
    d.inputs = j.at("inputs");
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
            {"state", static_cast<int>(o.state)},
            {"fill_price", opt(o.fill_price)},
            {"filled_at", filled_at},
            {"reason", o.reason}};
}
Order order_of(const json& j) {
    Order o;
    o.id = j.at("id").get<Id>();
    o.user_id = j.at("user_id").get<UserId>();
    o.strategy_id = opt_of<Id>(j, "strategy_id");
    o.decision_id = opt_of<Id>(j, "decision_id");
    o.symbol = j.at("symbol").get<std::string>();
    o.side = side_of(j.at("side"));
    o.qty = j.at("qty").get<long long>();
    o.ref_price = j.at("ref_price").get<double>();
    o.stop = opt_of<double>(j, "stop");
    o.target = opt_of<double>(j, "target");
    o.stop_loss = j.at("stop_loss").get<bool>();
    o.placed_at = time_of(j.at("placed_at"));
    o.session = j.at("session").get<DayNumber>();
    o.state = static_cast<OrderState>(j.at("state").get<int>());
    o.fill_price = opt_of<double>(j, "fill_price");
    o.filled_at = opt_time(j, "filled_at");
    o.reason = j.at("reason").get<std::string>();
    return o;
}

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
    for (const json& p : j.at("positions"))
        positions.push_back({opt_of<Id>(p, "strategy_id"), p.at("symbol").get<std::string>(),
                             p.at("qty").get<long long>(), p.at("avg_price").get<double>(), opt_of<double>(p, "stop"),
                             opt_of<double>(p, "target"), p.at("opened_day").get<DayNumber>(),
                             p.at("last_price").get<double>()});
    for (const json& o : j.at("orders"))
        orders.push_back(order_of(o));
    for (const json& t : j.at("trades"))
        trades.push_back({opt_of<Id>(t, "strategy_id"), t.at("symbol").get<std::string>(), t.at("qty").get<long long>(),
                          t.at("entry_price").get<double>(), t.at("exit_price").get<double>(), t.at("pnl").get<double>(),
                          t.at("ret").get<double>(), t.at("opened_day").get<DayNumber>(),
                          t.at("closed_day").get<DayNumber>()});
    for (const json& e : j.at("snapshots"))
        snapshots.push_back({e.at(0).get<DayNumber>(), e.at(1).get<double>(), e.at(2).get<double>()});
    return PracticeLedger::restore(j.at("starting_cash").get<double>(), j.at("cash").get<double>(),
                                   j.at("slippage_bps").get<double>(), std::move(positions), std::move(orders),
                                   std::move(trades), std::move(snapshots));
}

std::string text(const json& j) {
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace

void Bot::attach(store::Store& store) {
    std::lock_guard lock(m_mutex);
    store.migrate(schema);
    m_store = &store;
    load();
}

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
    m_next_id = 1;
    m_store->read([&](store::Transaction& tx) {
        auto strategies = tx.prepare("SELECT id, doc FROM bot_strategies ORDER BY id");
        while (strategies.step()) {
            const std::string doc = strategies.text(1);
            m_strategies.push_back(strategy_of(json::parse(doc)));
            m_saved_strategies[m_strategies.back().id] = doc;
        }
        auto approvals = tx.prepare("SELECT id, doc FROM bot_approvals ORDER BY id");
        while (approvals.step()) {
            const std::string doc = approvals.text(1);
            m_approvals.push_back(approval_of(json::parse(doc)));
            m_saved_approvals[m_approvals.back().id] = doc;
        }
        auto decisions = tx.prepare("SELECT doc FROM bot_decisions ORDER BY id");
        while (decisions.step())
            m_decisions.push_back(decision_of(json::parse(decisions.text(0))));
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
            m_next_id = j.at("next_id").get<Id>();
            for (const auto& [id, days] : j.at("paper_days").items())
                m_paper_days[static_cast<Id>(std::stoull(id))] = days.get<std::vector<DayNumber>>();
        }
    });
    m_saved_decisions = m_decisions.size();
}

void Bot::persist() {
    if (!m_store)
        return;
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
            for (const auto& [id, doc] : strategies)
                if (const auto it = m_saved_strategies.find(id); it == m_saved_strategies.end() || it->second != doc)
                    tx.run("INSERT OR REPLACE INTO bot_strategies (id, user_id, doc) VALUES (?, ?, ?)", id,
                           owners[id], doc);
            for (const auto& [id, doc] : m_saved_strategies)
                if (!strategies.count(id))
                    tx.run("DELETE FROM bot_strategies WHERE id = ?", id);
            for (const auto& [id, doc] : approvals)
                if (const auto it = m_saved_approvals.find(id); it == m_saved_approvals.end() || it->second != doc)
                    tx.run("INSERT OR REPLACE INTO bot_approvals (id, user_id, doc) VALUES (?, ?, ?)", id, owners[id],
                           doc);
            for (std::size_t i = 0; i < m_decisions.size(); ++i) {
                const Decision& d = m_decisions[i];
                if (i < m_saved_decisions && !m_dirty_decisions.count(d.id))
                    continue;
                tx.run("INSERT OR REPLACE INTO bot_decisions (id, user_id, doc) VALUES (?, ?, ?)", d.id, d.user_id,
                       text(stored(d)));
            }
            for (const auto& [key, doc] : accounts)
                if (const auto it = m_saved_accounts.find(key); it == m_saved_accounts.end() || it->second != doc)
                    tx.run("INSERT OR REPLACE INTO bot_accounts (user_id, connection_id, doc) VALUES (?, ?, ?)",
                           key.first, key.second, doc);
            if (meta != m_saved_meta)
                tx.run("INSERT OR REPLACE INTO bot_meta (only, doc) VALUES (1, ?)", meta);
        });
    } catch (...) {
        load(); // back to what the file holds; the call that changed memory fails
        throw;
    }
    m_saved_strategies = std::move(strategies);
    m_saved_approvals = std::move(approvals);
    m_saved_accounts = std::move(accounts);
    m_saved_meta = meta;
    m_saved_decisions = m_decisions.size();
    m_dirty_decisions.clear();
}

} // namespace selmora::demo::bot
