/*
 * Holds the trading bot's state behind one mutex: strategies, practice ledgers keyed by (user,
 * connection id, with 0 for none), approval requests, and a decision log kept in id order. At each
 * session, evaluate_day fills queued orders at the open and records protective sells, expires
 * approvals, closes the session, and then evaluates the strategies that are due. evaluate_symbol
 * asks the signal hook for a signal, sizes the order, runs check() through the risk engine, and
 * then either places the order or files an ApprovalRequest. answer() later re-checks a filed
 * request and places it. Every change to a decision goes through decision() or add_decision(),
 * which bump m_decisions_version so that cached log texts from decisions_text are no longer used.
 */
#include "bot/bot.hpp"

#include "bot/performance.hpp"
#include "bot/persistence.hpp"
#include "bot/refusals.hpp"
#include "bot/risk_engine.hpp"
#include "bot/scheduler.hpp"
#include "bot/strategy_params.hpp"
#include "common/names.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

namespace selmora::demo::bot {
namespace {

// Converts a session day to the UTC instant of its regular open.
TimePoint open_of(DayNumber day) {
    return market::eastern_to_utc(day, market::session_open_minute);
}
// close_minute takes the day, so the close time can differ from one session to another.
TimePoint close_of(DayNumber day) {
    return market::eastern_to_utc(day, market::close_minute(day));
}

// The first session whose open is still ahead at `now`: the one whose open fills an order placed now.
DayNumber next_open_session(TimePoint now) {
    // Before today's open on a trading day, the answer is today. During or after a session, or on
    // a day with no session, it is the next trading day.
    const market::SessionClock sc = market::session_clock(now);
    if (sc.trading_day && now < open_of(sc.today))
        return sc.today;
    return market::next_trading_day_after(sc.today);
}

// Removes every whitespace character, including inner ones, not just those at the ends. For
// example, " brk .b" becomes "BRK.B".
std::string upper_trimmed(const std::string& text) {
    std::string out;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Accepts 1 to 12 characters, each a letter, a digit, '.' or '-'.
bool plausible_symbol(const std::string& symbol) {
    return !symbol.empty() && symbol.size() <= 12 && std::all_of(symbol.begin(), symbol.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-';
    });
}

// Turns reason codes into text: for example, {"kill_switch_engaged", "cash_short"} becomes "kill
// switch engaged, cash short".
std::string words(const std::vector<std::string>& codes) {
    std::string out;
    for (const std::string& code : codes) {
        if (!out.empty())
            out += ", ";
        for (char c : code)
            out += c == '_' ? ' ' : c;
    }
    return out;
}

std::optional<AreaError> allocation_refusal(double allocation_pct) {
    // The isfinite check comes first because a NaN compares false against both bounds and would
    // otherwise pass.
    if (!std::isfinite(allocation_pct) || allocation_pct < 1 || allocation_pct > 100)
        return invalid("allocation_pct", "The allocation is a share of equity from 1 to 100 %.");
    return std::nullopt;
}

double param(const Strategy& s, const char* name, double fallback) {
    const auto it = s.params.find(name);
    return it == s.params.end() ? fallback : it->second;
}

} // namespace

// Writes only non-empty fields, so a RunResult with every field empty becomes {}.
void to_json(nlohmann::json& out, const RunResult& r) {
    out = nlohmann::json::object();
    auto put = [&](const char* name, const std::string& value) {
        if (!value.empty())
            out[name] = value;
    };
    put("skipped", r.skipped);
    put("note", r.note);
    put("error", r.error);
    put("symbol", r.symbol);
    put("action", r.action);
    put("state", r.state);
    put("reason", r.reason);
}

// Whether live trading is enabled is read once here; later changes to the hook struct do not
// affect it.
Bot::Bot(BotHooks hooks) : m_hooks(std::move(hooks)), m_live_trading(m_hooks.live_trading_enabled) {}

// ---- strategies -------------------------------------------------------------------------------

Strategy* Bot::find_mut(UserId user, Id id) {
    // Matches on both id and owner, so an id that belongs to another user gives nullptr. The
    // pointer points into m_strategies and becomes invalid when that vector grows or an element is
    // erased.
    for (Strategy& s : m_strategies)
        if (s.id == id && s.user_id == user)
            return &s;
    return nullptr;
}

const Strategy* Bot::find(UserId user, Id id) const {
    // Reuses find_mut, which only reads.
    return const_cast<Bot*>(this)->find_mut(user, id);
}

// Upper case, trimmed, each once, every one quoted by the market: from 1 to 30 of them.
Result<std::vector<std::string>> Bot::checked_symbols(const std::vector<std::string>& given) const {
    // Blank entries are skipped, and the first unacceptable symbol rejects the whole list.
    // Duplicates are kept once, in first-seen order. The limit is checked after duplicates are
    // removed, so 31 entries containing one duplicate still pass.
    std::vector<std::string> symbols;
    for (const std::string& raw : given) {
        const std::string symbol = upper_trimmed(raw);
        if (symbol.empty())
            continue;
        // Without a known_symbol hook, only the shape check applies. The echoed symbol is cut to
        // 12 characters.
        if (!plausible_symbol(symbol) || (m_hooks.known_symbol && !m_hooks.known_symbol(symbol)))
            return invalid("symbols", "Unknown symbol: " + symbol.substr(0, 12) + ".");
        if (std::find(symbols.begin(), symbols.end(), symbol) == symbols.end())
            symbols.push_back(symbol);
    }
    if (symbols.empty())
        return invalid("symbols", "Name at least one stock to monitor.");
    if (symbols.size() > max_strategy_symbols)
        return invalid("symbols", "At most 30 stocks per strategy.");
    return symbols;
}

Result<Strategy> Bot::create_strategy(UserId user, StrategyDraft draft, TimePoint now) {
    // The lock is taken before the Persisting guard is built, so the guard is destroyed first and
    // its destructor runs while the mutex is still held.
    std::lock_guard lock(m_mutex);
    Persisting saving(*this);
    // An empty kind is always refused; other kinds are checked only when the known_kind hook is
    // set.
    if (draft.kind.empty() || (m_hooks.known_kind && !m_hooks.known_kind(draft.kind)))
        return invalid("kind", "Unknown strategy kind.");
    // An empty name falls back to the kind before check_name tidies it.
    if (draft.name.empty())
        draft.name = draft.kind;
    NameCheck named = check_name(draft.name, "Give the strategy a name.");
    if (!named.ok())
        return invalid("name", named.problem);
    draft.name = std::move(named.name);
    auto symbols = checked_symbols(draft.symbols);
    if (auto* refusal = std::get_if<AreaError>(&symbols))
        return *refusal;
    if (auto refusal = allocation_refusal(draft.allocation_pct))
        return *refusal;
    if (draft.approval != "ask" && draft.approval != "auto")
        return invalid("approval", "Permission is \"ask\" or \"auto\".");
    // With no features hook, default-constructed features are used for both the parameter check
    // and the creation check.
    const auth::Features features = m_hooks.features ? m_hooks.features(user) : auth::Features{};
    if (auto refusal = params_refusal(draft.kind, draft.params, features))
        return *refusal;
    // A named connection must exist, be active and allow trading; a strategy without a connection
    // uses the user's own practice account.
    if (draft.connection_id) {
        const auto conn = m_hooks.connection ? m_hooks.connection(user, *draft.connection_id) : std::nullopt;
        if (!conn || !conn->active || !conn->can_trade)
            return refuse(Refusal::connection_unavailable);
    }
    // The user's current strategies are counted, whatever their status, and creation_refusal
    // weighs that count against the features.
    const auto held = static_cast<std::size_t>(std::count_if(
        m_strategies.begin(), m_strategies.end(), [&](const Strategy& s) { return s.user_id == user; }));
    if (auto refusal = creation_refusal(features, held))
        return *refusal;

    Strategy s;
    s.id = next_id();
    s.user_id = user;
    s.name = std::move(draft.name);
    s.kind = std::move(draft.kind);
    s.symbols = std::get<std::vector<std::string>>(std::move(symbols));
    s.allocation_pct = draft.allocation_pct;
    s.params = std::move(draft.params);
    s.connection_id = draft.connection_id;
    s.approval = std::move(draft.approval);
    s.created_at = now;
    // A copy is stored and another copy is returned; the caller never gets a pointer into
    // m_strategies.
    m_strategies.push_back(s);
    return s;
}

Result<Strategy> Bot::strategy(UserId user, Id id) const {
    std::lock_guard lock(m_mutex);
    const Strategy* s = find(user, id);
    if (!s)
        return not_found("No such strategy.");
    return *s;
}

std::vector<Strategy> Bot::strategies(UserId user) const {
    std::lock_guard lock(m_mutex);
    std::vector<Strategy> out;
    for (const Strategy& s : m_strategies)
        if (s.user_id == user)
            out.push_back(s);
    return out;
}

// The kind, name, approval mode and connection stay the same. The symbols, parameters and
// allocation change together, but only after all three checks pass, so a refusal leaves the
// strategy untouched.
Result<Strategy> Bot::redefine(UserId user, Id id, std::vector<std::string> symbols,
                               std::map<std::string, double> params, double allocation_pct) {
    std::lock_guard lock(m_mutex);
    Persisting saving(*this);
    Strategy* s = find_mut(user, id);
    if (!s)
        return not_found("No such strategy.");
    auto checked = checked_symbols(symbols);
    if (auto* refusal = std::get_if<AreaError>(&checked))
        return *refusal;
    if (auto refusal = allocation_refusal(allocation_pct))
        return *refusal;
    const auth::Features features = m_hooks.features ? m_hooks.features(user) : auth::Features{};
    if (auto refusal = params_refusal(s->kind, params, features))
        return *refusal;
    s->symbols = std::get<std::vector<std::string>>(std::move(checked));
    s->params = std::move(params);
    s->allocation_pct = allocation_pct;
    // Bumping the version and clearing last_backtest means the old result no longer counts for the
    // new definition, and any backtest still running on the old version is later refused by
    // record_backtest.
    ++s->version;
    s->last_backtest.reset();
    return *s;
}

Result<Strategy> Bot::record_backtest(UserId user, Id id, nlohmann::json summary, BacktestGate gate,
                                     std::optional<int> tested_version) {
    std::lock_guard lock(m_mutex);
    Persisting saving(*this);
    Strategy* s = find_mut(user, id);
    if (!s)
        return not_found("No such strategy.");
    // If the strategy was redefined after the tested copy was taken, the versions differ and the
    // result is dropped instead of being attached to the wrong definition.
    if (tested_version && *tested_version != s->version)
        return conflict("The strategy changed while it was being tested. Run the backtest again.");
    s->last_backtest = LastBacktest{s->version, std::move(summary), std::move(gate)};
    return *s;
}

// Returns nullopt when there is no connection id or no connection hook; otherwise it returns
// whatever the hook returns, which can also be nullopt.
std::optional<ConnectionState> Bot::connection_of(const Strategy& s) const {
    if (!s.connection_id || !m_hooks.connection)
        return std::nullopt;
    return m_hooks.connection(s.user_id, *s.connection_id);
}

PaperRecord Bot::paper_record(const Strategy& s) const {
    PaperRecord p;
    // Practice equity: the strategy's own account unless that one is real money.
    const auto conn = connection_of(s);
    // Practice equity comes from the strategy's own account, which is {user, connection} or {user,
    // 0}, unless that connection trades real money. In that case the user's own practice account
    // {user, 0} is used.
    const AccountKey practice = conn && conn->real_money ? AccountKey{s.user_id, 0} : account_key(s);
    // m_paper_days is filled by evaluate_strategies only for sessions evaluated without real
    // money, in rising order, so front() is the first practice day.
    const auto days = m_paper_days.find(s.id);
    if (days != m_paper_days.end() && !days->second.empty()) {
        p.first_day = days->second.front();
        p.days_evaluated = static_cast<int>(days->second.size());
    }
    // Closed trades are counted across all of the user's accounts, but the drawdown is taken only
    // from the practice account, and only from first_day on.
    for (const auto& [key, ledger] : m_accounts) {
        if (key.first != s.user_id)
            continue;
        for (const ClosedTrade& t : ledger.trades())
            if (t.strategy_id == s.id)
                ++p.closed_trades;
        if (key == practice && p.first_day) {
            // The account's drawdown over the strategy's practice period.
            std::vector<EquitySnapshot> curve;
            for (const EquitySnapshot& snap : ledger.snapshots())
                if (snap.day >= *p.first_day)
                    curve.push_back(snap);
            if (!curve.empty()) {
                const auto dd = drawdown_curve(curve);
                // Drawdown values are zero or negative, so the smallest one is the deepest fall.
                p.max_drawdown = *std::min_element(dd.begin(), dd.end());
            }
        }
    }
    return p;
}

Result<ReadinessReport> Bot::readiness(UserId user, Id id, TimePoint now) const {
    std::lock_guard lock(m_mutex);
    const Strategy* s = find(user, id);
    if (!s)
        return not_found("No such strategy.");
    ReadinessInput in;
    in.strategy = s;
    in.paper = paper_record(*s);
    in.connection = connection_of(*s);
    in.kill_switch = m_hooks.risk_settings ? m_hooks.risk_settings(user).kill_switch : false;
    // data_ok becomes false if any symbol lacks a bar for the last completed session. Without a
    // prices hook it keeps its default.
    const DayNumber last = last_completed_session(now);
    if (m_hooks.prices)
        for (const std::string& symbol : s->symbols)
            if (!m_hooks.prices->bar(symbol, last))
                in.data_ok = false;
    in.next_session = market::next_trading_day_after(last);
    return readiness_report(in);
}

Result<Strategy> Bot::activate(UserId user, Id id, bool accept_unproven, TimePoint now) {
    std::lock_guard lock(m_mutex);
    Persisting saving(*this);
    Strategy* s = find_mut(user, id);
    if (!s)
        return not_found("No such strategy.");
    const auth::Features features = m_hooks.features ? m_hooks.features(user) : auth::Features{};
    ActivationInput in;
    in.strategy = s;
    in.features = &features;
    in.on_connection = s->connection_id.has_value();
    in.connection = connection_of(*s);
    in.live_trading_enabled = m_live_trading;
    in.accept_unproven = accept_unproven;
    std::optional<ReadinessReport> report;
    // A readiness report is built only for real-money connections. `report` is declared outside
    // the branch so that in.readiness still points at it when activation_refusal runs.
    if (in.connection && in.connection->real_money) {
        ReadinessInput r;
        r.strategy = s;
        r.paper = paper_record(*s);
        r.connection = in.connection;
        r.kill_switch = m_hooks.risk_settings ? m_hooks.risk_settings(user).kill_switch : false;
        r.next_session = market::next_trading_day_after(last_completed_session(now));
        report = readiness_report(r);
        in.readiness = &*report;
    }
    if (auto refusal = activation_refusal(in))
        return *refusal;
    // Activating a strategy that is already active changes nothing, so activated_at keeps its
    // first value.
    if (s->status != "active") {
        s->status = "active";
        s->activated_at = now;
    }
    return *s;
}

Result<Strategy> Bot::pause(UserId user, Id id) {
    std::lock_guard lock(m_mutex);
    Persisting saving(*this);
    Strategy* s = find_mut(user, id);
    if (!s)
        return not_found("No such strategy.");
    // Pausing a strategy that is not active is not an error; its status stays as it was.
    if (s->status == "active")
        s->status = "paused";
    return *s;
}

Result<Strategy> Bot::set_approval(UserId user, Id id, std::string_view mode) {
    std::lock_guard lock(m_mutex);
    Persisting saving(*this);
    Strategy* s = find_mut(user, id);
    if (!s)
        return not_found("No such strategy.");
    if (mode != "ask" && mode != "auto")
        return invalid("mode", "Permission is \"ask\" or \"auto\".");
    s->approval = std::string(mode);
    return *s;
}

std::optional<AreaError> Bot::remove(UserId user, Id id) {
    std::lock_guard lock(m_mutex);
    Persisting saving(*this);
    Strategy* s = find_mut(user, id);
    if (!s)
        return not_found("No such strategy.");
    // Only paused strategies can be deleted. Their pending questions are rejected and marked
    // "dropped", which answer() reports as withdrawn.
    if (s->status == "active")
        return conflict("Pause the strategy before deleting it.");
    // Its questions go with it; orders already placed and positions held stay on the account.
    for (ApprovalRequest& r : m_approvals)
        if (r.strategy_id == id && r.state == ApprovalState::pending) {
            r.state = ApprovalState::rejected;
            if (Decision* d = decision(r.decision_id))
                d->order_state = "dropped";
        }
    // The erase position is computed from the pointer's offset into m_strategies; s is invalid
    // after this line.
    m_strategies.erase(m_strategies.begin() + (s - m_strategies.data()));
    return std::nullopt;
}

// Every strategy on the connection loses its pending approvals, but only the active ones are
// paused and get a "stop" decision. The returned ids are the strategies paused here.
std::vector<Id> Bot::connection_removed(UserId user, Id connection, const std::string& label, bool real_money,
                                        TimePoint now) {
    std::lock_guard lock(m_mutex);
    Persisting saving(*this);
    const std::string mode = real_money ? "live" : "paper";
    std::set<Id> on_it;
    std::vector<Id> paused;
    for (Strategy& s : m_strategies) {
        if (s.user_id != user || s.connection_id != connection)
            continue;
        on_it.insert(s.id);
        if (s.status != "active")
            continue;
        s.status = "paused";
        paused.push_back(s.id);
        Decision d;
        d.id = next_id();
        d.user_id = user;
        d.strategy_id = s.id;
        d.ts = now;
        // The stop decision is filed under the last completed session, which is the one run_once
        // reports on; run_once leaves out "stop" decisions.
        d.day = last_completed_session(now);
        d.action = "stop";
        d.mode = mode;
        d.risk.note = "Paused \"" + s.name + "\": its broker connection \"" + label +
                      "\" was disconnected, so the bot has nowhere to trade. Positions held there were not sold.";
        d.inputs = {{"reason", "connection_removed"}, {"connection", label}};
        add_decision(std::move(d));
    }
    for (ApprovalRequest& r : m_approvals)
        if (r.user_id == user && on_it.count(r.strategy_id) && r.state == ApprovalState::pending) {
            r.state = ApprovalState::rejected;
            if (Decision* d = decision(r.decision_id)) {
                d->order_state = "dropped";
                d->risk.note = "Withdrawn: the broker connection was disconnected before the trade was approved.";
            }
        }
    // The bot's orders still waiting for the open go too (a real broker's would be cancelled
    // while the keys still open the account); filled ones and positions are the owner's.
    const AccountKey key{user, connection};
    // cancel_queued returns the ids it cancelled; each one that came from a decision gets that
    // decision marked "cancelled".
    if (const auto it = m_accounts.find(key); it != m_accounts.end())
        for (const Id id : it->second.cancel_queued("connection_removed")) {
            const Order* o = it->second.order(id);
            if (Decision* d = o && o->decision_id ? decision(*o->decision_id) : nullptr) {
                d->order_state = "cancelled";
                d->risk.note = "Cancelled before the open: the broker connection was disconnected.";
            }
        }
    return paused;
}

// ---- evaluation -------------------------------------------------------------------------------

PracticeLedger& Bot::account(const AccountKey& key) {
    // try_emplace creates an empty ledger the first time a key is used, so looking up an account
    // can add one. This is why the const readers at the end of this file const_cast to reach it.
    return m_accounts.try_emplace(key).first->second;
}

Bot::AccountKey Bot::account_key(const Strategy& s) const {
    // A strategy without a connection trades on key {user, 0}.
    return {s.user_id, s.connection_id.value_or(0)};
}

// A disconnected broker's account is no longer watched: no fills, no protective sells placed
// by the bot, no marks.
bool Bot::connection_gone(const AccountKey& key) const {
    // Key 0 is never gone, and without a connection hook no key is gone; otherwise a key is gone
    // when the hook finds no connection.
    return key.second != 0 && m_hooks.connection && !m_hooks.connection(key.first, key.second);
}

Decision* Bot::decision(Id id) {
    // The binary search depends on m_decisions being sorted by id, which holds as long as each new
    // decision takes a larger id than the last. Every successful lookup marks the decision dirty
    // and bumps the version, even when the caller only reads it.
    const auto it = std::lower_bound(m_decisions.begin(), m_decisions.end(), id,
                                     [](const Decision& d, Id wanted) { return d.id < wanted; });
    if (it == m_decisions.end() || it->id != id)
        return nullptr;
    m_dirty_decisions.insert(id); // looked up to be changed
    ++m_decisions_version;
    return &*it;
}

Decision& Bot::add_decision(Decision d) {
    // The returned reference stays valid only until the next push_back.
    ++m_decisions_version;
    m_decisions.push_back(std::move(d));
    return m_decisions.back();
}

// Builds the account view the risk engine judges. Cash is cash minus reserved cash, and exposure
// counts held positions at their last price plus queued buys at their reference price. A broker
// connection that is unavailable, or not authorised to trade, refuses before check_order runs.
RiskVerdict Bot::check(const Strategy& s, const PracticeLedger& ledger, Side side, const std::string& symbol,
                       long long qty, double price, std::optional<double> volatility, DayNumber session) {
    const risk::RiskSettings limits =
        m_hooks.risk_settings ? m_hooks.risk_settings(s.user_id) : risk::RiskSettings{};
    const bool halt = m_hooks.global_halt && m_hooks.global_halt();

    AccountView view;
    view.cash_available = ledger.cash() - ledger.reserved_cash();
    view.equity = ledger.equity();
    const auto& snaps = ledger.snapshots();
    // The previous equity is the second-to-last snapshot; with fewer than two snapshots it is left
    // at its default.
    if (snaps.size() >= 2)
        view.previous_equity = snaps[snaps.size() - 2].equity;
    view.strategy_allocation_pct = s.allocation_pct;
    std::set<std::string> held;
    for (const Position& p : ledger.positions()) {
        const double value = static_cast<double>(p.qty) * p.last_price;
        view.invested += value;
        if (p.symbol == symbol)
            view.symbol_value += value;
        if (p.strategy_id == s.id)
            view.strategy_value += value;
        held.insert(p.symbol);
    }
    BrokerCaps caps;
    // Every buy that was not rejected counts toward the day's spending if it is for this session,
    // whatever its state. Only buys still queued add to exposure and to the held symbols.
    for (const Order& o : ledger.orders()) {
        if (o.side != Side::buy || o.state == OrderState::rejected)
            continue;
        const double value = static_cast<double>(o.qty) * o.ref_price;
        if (o.session == session)
            caps.spent_today += value;
        if (o.state != OrderState::queued)
            continue;
        view.invested += value;
        if (o.symbol == symbol)
            view.symbol_value += value;
        if (o.strategy_id == s.id)
            view.strategy_value += value;
        held.insert(o.symbol);
    }
    // Counts distinct symbols across all strategies on the account, including symbols that only
    // have a queued buy.
    view.open_positions = static_cast<int>(held.size());
    view.holds_symbol = held.count(symbol) > 0;
    view.sellable_qty = ledger.sellable(s.id, symbol);
    if (s.connection_id) {
        // A broker that is gone, or no longer lets the bot trade, takes no order at all.
        const auto conn = connection_of(s);
        if (!conn || !conn->active || !conn->can_trade)
            return RiskVerdict{false, {"connection_unavailable"}, {}};
        if (!conn->trade_enabled || conn->trading_pending)
            return RiskVerdict{false, {"trading_not_authorized"}, {}};
        caps.max_order_value = conn->max_order_value;
        caps.daily_notional_cap = conn->daily_notional_cap;
    }
    return check_order(OrderIntent{side, symbol, qty, price, volatility}, limits, view, caps, halt);
}

// The order fills at the first open after `at`, and the decision records the order id and the
// state "queued".
const Order& Bot::place_order(Strategy& s, Decision& d, Side side, long long qty, double price,
                              std::optional<double> stop, std::optional<double> target, TimePoint at) {
    Order o;
    o.id = next_id();
    o.user_id = s.user_id;
    o.strategy_id = s.id;
    o.decision_id = d.id;
    o.symbol = d.symbol;
    o.side = side;
    o.qty = qty;
    o.ref_price = price;
    o.stop = stop;
    o.target = target;
    o.placed_at = at;
    o.session = next_open_session(at);
    const Order& placed = account(account_key(s)).place(std::move(o));
    d.order_id = placed.id;
    d.order_state = "queued";
    return placed;
}

// Records one decision per strategy and symbol per evaluation, even when the result is "none" or
// "skip". A missing signals hook is handled the same way as missing bars.
Decision& Bot::evaluate_symbol(Strategy& s, const std::string& symbol, const Evaluation& e) {
    PracticeLedger& ledger = account(account_key(s));
    const auto conn = connection_of(s);
    Decision d;
    d.id = next_id();
    d.user_id = s.user_id;
    d.strategy_id = s.id;
    d.ts = e.at;
    d.day = e.day;
    d.symbol = symbol;
    d.mode = conn && conn->real_money ? "live" : "paper";
    d.action = "none";

    const bool holding = ledger.position(s.id, symbol) != nullptr;
    const auto sig = m_hooks.signals ? m_hooks.signals->evaluate(s, symbol, e.day, holding) : std::nullopt;
    // A pending question for the same strategy and symbol blocks a second order, whether that
    // question is a buy or a sell.
    auto pending_question = [&] {
        return std::any_of(m_approvals.begin(), m_approvals.end(), [&](const ApprovalRequest& r) {
            return r.state == ApprovalState::pending && r.strategy_id == s.id && r.symbol == symbol;
        });
    };
    // Places the order at once or asks first, after the risk engine approved it.
    auto route = [&](Side side, long long qty) {
        if (s.approval == "auto") {
            place_order(s, d, side, qty, sig->price, side == Side::buy ? sig->stop : std::nullopt,
                        side == Side::buy ? sig->target : std::nullopt, e.at);
            return;
        }
        ApprovalRequest r;
        r.id = next_id();
        r.user_id = s.user_id;
        r.strategy_id = s.id;
        r.decision_id = d.id;
        r.strategy = s.name;
        r.side = side;
        r.qty = qty;
        r.symbol = symbol;
        r.price = sig->price;
        r.reason = sig->reason.empty() ? "signal" : sig->reason;
        if (side == Side::buy) {
            r.stop = sig->stop;
            r.target = sig->target;
        }
        r.created_at = e.at;
        // For example, a decision made at Monday's close gives a question that expires at
        // Tuesday's open.
        r.expires_at = open_of(next_open_session(e.at));
        r.steps = sig->steps;
        m_approvals.push_back(std::move(r));
        d.order_state = "pending_approval";
    };

    if (!sig) {
        d.action = "skip";
        d.risk.note = "No daily bars for this stock.";
    } else {
        d.inputs = sig->inputs;
        if (!sig->skip.empty()) {
            d.action = "skip";
            d.risk.note = sig->skip;
        } else if (sig->action == SignalAction::enter && !holding) {
            const auto news_hold = m_hooks.news_hold ? m_hooks.news_hold(symbol, e.at) : std::nullopt;
            // The checks run in order: an order already waiting, then netting against a sale on
            // the account, then the news hold, and only then sizing and the risk engine.
            if (ledger.has_queued(s.id, symbol) || pending_question()) {
                d.action = "skip";
                d.risk.note = "An order for this stock is already waiting.";
            } else if (selling_on_account(account_key(s), symbol)) {
                // The strategies of one account are netted: an exit wins over a new entry, so the
                // account never buys and sells one stock at the same open.
                d.action = "skip";
                d.inputs["netted"] = true;
                d.risk.note = "Another strategy on this account is selling this stock at the same open; an "
                              "exit wins over a new entry.";
            } else if (news_hold) {
                // News never triggers a trade; it can only keep the bot out of a buy.
                d.action = "skip";
                d.inputs["news_check"] = *news_hold;
                d.risk.note = "The news check holds buys of this stock (" + *news_hold + ").";
            } else {
                // Risk per trade sets the size from the stop distance; the strategy's slice of its
                // allocation caps it.
                const double equity = ledger.equity();
                // For example, with equity of 100000, an allocation of 20 % and 4 symbols, the
                // slice is 5000; at a price of 50 that buys 100 shares. A stop at 48 with 1 % risk
                // allows 1000 / 2 = 500 shares, so the smaller figure, 100, wins.
                const double slice = equity * s.allocation_pct / 100 / static_cast<double>(s.symbols.size());
                double shares = sig->price > 0 ? slice / sig->price : 0;
                // The stop limits the size only when it is positive and below the price; otherwise
                // only the slice applies.
                if (sig->stop && *sig->stop > 0 && *sig->stop < sig->price) {
                    const double risk_cash = equity * param(s, "risk_per_trade_pct", 1.0) / 100;
                    shares = std::min(shares, risk_cash / (sig->price - *sig->stop));
                }
                // The share count is rounded down, so a slice smaller than one share's price gives
                // zero and the entry is skipped.
                const auto qty = static_cast<long long>(std::floor(shares));
                if (qty <= 0) {
                    d.action = "skip";
                    d.risk.note = "The position size rounds to zero shares.";
                } else {
                    d.action = "enter";
                    // The record shows the stop in cents, as prices are quoted.
                    const auto stop = sig->stop ? std::optional<double>(std::round(*sig->stop * 100.0) / 100.0)
                                                : std::nullopt;
                    d.proposal = {"buy", qty, sig->price, stop};
                    d.risk = check(s, ledger, Side::buy, symbol, qty, sig->price, sig->volatility_ann,
                                   next_open_session(e.at));
                    if (*d.risk.approved)
                        route(Side::buy, qty);
                }
            }
        } else if (sig->action == SignalAction::exit && holding) {
            // An exit sells everything the strategy can sell. A sellable quantity of zero means
            // the shares are already committed to another order.
            const long long qty = ledger.sellable(s.id, symbol);
            if (qty <= 0 || pending_question()) {
                d.action = "skip";
                d.risk.note = "An exit for this stock is already waiting.";
            } else {
                d.action = "exit";
                d.proposal = {"sell", qty, sig->price, std::nullopt};
                d.risk = check(s, ledger, Side::sell, symbol, qty, sig->price, std::nullopt,
                               next_open_session(e.at));
                if (*d.risk.approved)
                    route(Side::sell, qty);
            }
        } else {
            // With no entry or exit to act on, the action stays "none", which run_once leaves out.
            d.risk.note = holding ? "Holding; no exit signal." : "No entry signal.";
        }
    }
    return add_decision(std::move(d));
}

// Orders linked to a decision just update that decision's state. Orders with no decision are
// protective sells the ledger created, so each one gets a new exit decision that is linked back to
// the order.
void Bot::settle(const AccountKey& key, const std::vector<Id>& order_ids, DayNumber day, TimePoint at) {
    PracticeLedger& ledger = account(key);
    for (const Id id : order_ids) {
        const Order* o = ledger.order(id);
        if (!o)
            continue;
        if (o->decision_id) {
            if (Decision* d = decision(*o->decision_id)) {
                d->order_state = order_state_word(o->state);
                if (o->state == OrderState::rejected && !o->reason.empty())
                    d->risk.note = "Not filled: " + words({o->reason}) + ".";
            }
            continue;
        }
        // A protective sell: its own decision, made where the range reached the stop or target.
        Decision d;
        d.id = next_id();
        d.user_id = key.first;
        d.strategy_id = o->strategy_id;
        d.ts = at;
        d.day = day;
        d.symbol = o->symbol;
        d.action = "exit";
        d.proposal = {"sell", o->qty, o->ref_price, std::nullopt};
        d.risk.approved = true;
        // Any trigger other than profit_target is reported as a stop loss.
        d.risk.note = o->reason == "profit_target" ? "Profit target reached." : "Stop loss hit.";
        d.order_state = order_state_word(o->state);
        d.order_id = o->id;
        const auto conn =
            key.second && m_hooks.connection ? m_hooks.connection(key.first, key.second) : std::nullopt;
        d.mode = conn && conn->real_money ? "live" : "paper";
        d.inputs = {{"trigger", o->reason}, {"price", o->ref_price}};
        ledger.link_decision(o->id, d.id);
        add_decision(std::move(d));
    }
}

// A request expires once its deadline has been reached, including the exact instant of the open.
void Bot::expire_approvals(TimePoint now) {
    for (ApprovalRequest& r : m_approvals)
        if (r.state == ApprovalState::pending && r.expires_at <= now) {
            r.state = ApprovalState::expired;
            if (Decision* d = decision(r.decision_id))
                d->order_state = "expired";
        }
}

// Looks for queued sell orders on the account, and for pending sell questions from any strategy
// whose account key matches, since such a question may still become a sale at the same open.
bool Bot::selling_on_account(const AccountKey& key, const std::string& symbol) const {
    if (const auto it = m_accounts.find(key); it != m_accounts.end())
        for (const Order& o : it->second.orders())
            if (o.state == OrderState::queued && o.side == Side::sell && o.symbol == symbol)
                return true;
    for (const ApprovalRequest& r : m_approvals) {
        if (r.state != ApprovalState::pending || r.side != Side::sell || r.symbol != symbol || r.user_id != key.first)
            continue;
        const Strategy* asker = find(r.user_id, r.strategy_id);
        if (asker && account_key(*asker) == key)
            return true;
    }
    return false;
}

// Symbols a strategy holds are evaluated first, across all due strategies, so their exits are
// queued or asked before any entry on the same account checks selling_on_account.
std::vector<Id> Bot::evaluate_strategies(const std::vector<Strategy*>& strategies, const Evaluation& e) {
    std::vector<std::pair<Strategy*, const std::string*>> held, rest;
    for (Strategy* s : strategies) {
        const PracticeLedger& ledger = account(account_key(*s));
        for (const std::string& symbol : s->symbols)
            (ledger.position(s->id, symbol) ? held : rest).emplace_back(s, &symbol);
    }
    std::vector<Id> made;
    for (const auto* list : {&held, &rest})
        for (const auto& [s, symbol] : *list)
            made.push_back(evaluate_symbol(*s, *symbol, e).id);
    // Sessions on real-money connections do not count as practice days. A day is added only when
    // it is later than the last one recorded, so running the same session twice adds nothing.
    for (Strategy* s : strategies) {
        s->last_session = e.day;
        s->last_evaluated_at = e.at;
        const auto conn = connection_of(*s);
        if (!conn || !conn->real_money) {
            auto& days = m_paper_days[s->id];
            if (days.empty() || days.back() < e.day)
                days.push_back(e.day);
        }
    }
    return made;
}

// First makes sure every active strategy has a ledger, so its account opens and closes the session
// even before its first order.
void Bot::evaluate_day(DayNumber day) {
    std::lock_guard lock(m_mutex);
    Persisting saving(*this);
    const TimePoint open_at = open_of(day), close_at = close_of(day);
    for (const Strategy& s : m_strategies)
        if (s.status == "active")
            account(account_key(s));

    // Each watched account fills queued orders at the open, then runs the protective stops and
    // targets, and each batch is settled into the decision log at the open's time.
    if (m_hooks.prices) {
        for (auto& [key, ledger] : m_accounts) {
            if (connection_gone(key))
                continue;
            settle(key, ledger.open_session(day, open_at, *m_hooks.prices), day, open_at);
            settle(key, ledger.run_protective(day, open_at, *m_hooks.prices, [this] { return next_id(); }),
                   day, open_at);
        }
    }
    // Questions are expired at the close, before the new evaluation, so questions meant for this
    // session's open are gone.
    expire_approvals(close_at);
    if (m_hooks.prices)
        for (auto& [key, ledger] : m_accounts)
            if (!connection_gone(key))
                ledger.close_session(day, *m_hooks.prices);

    // Strategies that already evaluated this session (a run-once pressed after the close) are
    // not evaluated again.
    std::vector<Strategy*> due;
    // A strategy is due only if it was activated by this close and has not already been evaluated
    // for this day or a later one.
    for (Strategy& s : m_strategies)
        if (s.status == "active" && s.activated_at && *s.activated_at <= close_at &&
            !(s.last_session && *s.last_session >= day))
            due.push_back(&s);
    evaluate_strategies(due, Evaluation{day, close_at});
}

namespace {

// Skips report their note and risk rejections report their reasons; anything else reports its
// order state, or "none" if it has none.
RunResult run_result(const Decision& d) {
    RunResult r;
    r.symbol = d.symbol;
    r.action = d.action;
    if (d.action == "skip") {
        r.state = "skipped";
        r.reason = d.risk.note;
    } else if (d.risk.approved && !*d.risk.approved) {
        r.state = "rejected";
        r.reason = words(d.risk.reasons);
    } else {
        r.state = d.order_state.value_or("none");
    }
    return r;
}

} // namespace

void to_json(nlohmann::json& out, const RunOnce& run) {
    out = {{"results", run.results}, {"session", market::format_date(run.session)}, {"repeated", run.repeated}};
    if (run.evaluated_at)
        out["evaluated_at"] = format_iso_datetime(*run.evaluated_at);
}

// Evaluates the user's active strategies that have not yet been evaluated for the last completed
// session. Strategies already evaluated are not run again; instead, their earlier decisions for
// that session are reported.
RunOnce Bot::run_once(UserId user, TimePoint now) {
    std::lock_guard lock(m_mutex);
    Persisting saving(*this);
    expire_approvals(now);
    RunOnce run;
    run.session = last_completed_session(now);
    std::vector<Strategy*> due, done;
    for (Strategy& s : m_strategies) {
        if (s.user_id != user || s.status != "active")
            continue;
        (s.last_session && *s.last_session >= run.session ? done : due).push_back(&s);
    }
    if (due.empty() && done.empty()) {
        RunResult r;
        r.skipped = "no_active_strategies";
        run.results.push_back(std::move(r));
        return run;
    }
    std::set<Id> made;
    for (const Id id : evaluate_strategies(due, Evaluation{run.session, now}))
        made.insert(id);
    // What the strategies already done decided on this session, as they were answered then.
    std::set<Id> earlier;
    for (const Strategy* s : done) {
        earlier.insert(s->id);
        // evaluated_at is the earliest evaluation time among the strategies already done, or now
        // if that is earlier, when anything was evaluated in this call.
        if (s->last_evaluated_at && (!run.evaluated_at || *s->last_evaluated_at < *run.evaluated_at))
            run.evaluated_at = s->last_evaluated_at;
    }
    if (!due.empty() && (!run.evaluated_at || now < *run.evaluated_at))
        run.evaluated_at = now;
    run.repeated = due.empty();
    // Newest first, back to a little before the session (decisions are kept in the order made).
    for (auto it = m_decisions.rbegin(); it != m_decisions.rend() && it->day + 10 >= run.session; ++it) {
        const Decision& d = *it;
        // Counts decisions made in this call, plus this session's decisions from strategies
        // evaluated earlier, leaving out protective sells (which carry "trigger") and connection
        // "stop" decisions.
        const bool ours = made.count(d.id) > 0 ||
                          (d.strategy_id && earlier.count(*d.strategy_id) && d.day == run.session &&
                           d.user_id == user && !d.inputs.contains("trigger") && d.action != "stop");
        if (ours && d.action != "none")
            run.results.push_back(run_result(d));
    }
    // Reversed so the results read oldest first.
    std::reverse(run.results.begin(), run.results.end());
    return run;
}

// ---- approvals --------------------------------------------------------------------------------

std::vector<ApprovalRequest> Bot::approvals(UserId user, TimePoint now) {
    std::lock_guard lock(m_mutex);
    Persisting saving(*this);
    expire_approvals(now);
    std::vector<ApprovalRequest> out;
    for (const ApprovalRequest& r : m_approvals)
        if (r.user_id == user && r.state == ApprovalState::pending)
            out.push_back(r);
    return out;
}

// Expires the request first if its open has passed, then answers by state. A decline only marks
// the request. An approval re-checks risk for the next open after now and then places the order.
Result<nlohmann::json> Bot::answer(UserId user, Id request_id, bool approve, TimePoint now) {
    std::lock_guard lock(m_mutex);
    Persisting saving(*this);
    auto it = std::find_if(m_approvals.begin(), m_approvals.end(),
                           [&](const ApprovalRequest& r) { return r.id == request_id && r.user_id == user; });
    if (it == m_approvals.end())
        return not_found("No such approval request.");
    ApprovalRequest& r = *it;
    if (r.state == ApprovalState::pending && r.expires_at <= now) {
        r.state = ApprovalState::expired;
        if (Decision* d = decision(r.decision_id))
            d->order_state = "expired";
    }
    switch (r.state) {
    case ApprovalState::pending:
        break;
    case ApprovalState::expired:
        return conflict("This request expired at " + format_iso_datetime(r.expires_at) +
                        ", the open it was meant for. Nothing was traded.");
    case ApprovalState::approved:
    case ApprovalState::rejected:
        // Withdrawn requests are told apart from answered ones by the "dropped" state that remove
        // and connection_removed put on the decision.
        if (const Decision* d = decision(r.decision_id); d && d->order_state == "dropped")
            return conflict("This request was withdrawn: the strategy or its broker connection is gone. Nothing was "
                            "traded.");
        return conflict("This request was already answered. Nothing more was traded.");
    }

    Decision* d = decision(r.decision_id);
    if (!approve) {
        r.state = ApprovalState::rejected;
        if (d)
            d->order_state = "declined";
        return nlohmann::json{{"result", "skipped"}};
    }
    Strategy* s = find_mut(user, r.strategy_id);
    if (!s || !d) {
        r.state = ApprovalState::rejected;
        return conflict("The strategy that proposed this trade is gone. Nothing was traded.");
    }
    PracticeLedger& ledger = account(account_key(*s));
    const DayNumber session = next_open_session(now);
    // The re-check has no volatility figure, and it uses the ledger as it stands now rather than
    // as it stood when the question was asked.
    const RiskVerdict verdict = check(*s, ledger, r.side, r.symbol, r.qty, r.price, std::nullopt, session);
    if (!*verdict.approved) {
        // Answered all the same: the risk engine had the last word, and the log says why.
        r.state = ApprovalState::rejected;
        d->risk = verdict;
        d->order_state = "rejected";
        // A kill-switch rejection gets its own refusal; every other rejection is reported as a
        // conflict that lists the reasons.
        if (std::find(verdict.reasons.begin(), verdict.reasons.end(), "kill_switch_engaged") !=
            verdict.reasons.end())
            return refuse(Refusal::kill_switch_engaged);
        return conflict("The risk engine rejected this order: " + words(verdict.reasons) + ".");
    }
    const Order& o = place_order(*s, *d, r.side, r.qty, r.price, r.stop, r.target, now);
    r.state = ApprovalState::approved;
    r.order_id = o.id;
    return nlohmann::json{{"result", "queued for the open on " + market::format_date(o.session)},
                          {"order_id", std::to_string(o.id)}};
}

// ---- the record -------------------------------------------------------------------------------

namespace {

// Returns up to `limit` of the user's decisions, newest first; a limit of 0 returns none.
std::vector<Decision> newest_of(const std::vector<Decision>& all, UserId user, std::size_t limit) {
    std::vector<Decision> out;
    for (auto it = all.rbegin(); it != all.rend() && out.size() < limit; ++it)
        if (it->user_id == user)
            out.push_back(*it);
    return out;
}

// Texts of users who polled once are let go rather than kept for as long as the log is unchanged.
constexpr std::size_t max_log_texts = 16;

} // namespace

std::vector<Decision> Bot::decisions(UserId user, std::size_t limit) const {
    std::lock_guard lock(m_mutex);
    return newest_of(m_decisions, user, limit);
}

// Cached per (user, limit) and valid only while m_decisions_version is unchanged. The JSON is
// built without the lock, so a decision that changes in the meantime makes the new text
// uncacheable, although it is still returned.
std::shared_ptr<const std::string> Bot::decisions_text(UserId user, std::size_t limit) const {
    std::vector<Decision> records;
    std::uint64_t version = 0;
    {
        std::lock_guard lock(m_mutex);
        const auto kept = m_log_texts.find({user, limit});
        if (kept != m_log_texts.end() && kept->second.version == m_decisions_version)
            return kept->second.text;
        version = m_decisions_version;
        records = newest_of(m_decisions, user, limit);
    }
    // Encoded outside the lock, as a JSON answer is written (texts typed by users may hold broken
    // UTF-8, which is replaced).
    auto text = std::make_shared<const std::string>(
        nlohmann::json(records).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    std::lock_guard lock(m_mutex);
    if (version == m_decisions_version) { // else a decision changed meanwhile: answer, keep nothing
        // Entries from older versions are removed first. If 16 or more still remain, the whole
        // cache is cleared before the new text is stored.
        std::erase_if(m_log_texts, [&](const auto& entry) { return entry.second.version != version; });
        if (m_log_texts.size() >= max_log_texts)
            m_log_texts.clear();
        m_log_texts[{user, limit}] = LogText{version, text};
    }
    return text;
}

ExecutionQuality Bot::execution_quality(UserId user, TimePoint now, int days) const {
    std::lock_guard lock(m_mutex);
    // The window is at least one day, so a days value of zero or less still covers the last 24
    // hours.
    const TimePoint since = now - std::chrono::hours(24) * std::max(1, days);
    std::vector<Order> orders;
    for (const auto& [key, ledger] : m_accounts)
        if (key.first == user)
            orders.insert(orders.end(), ledger.orders().begin(), ledger.orders().end());
    // Expired questions count as skipped trades when their deadline falls inside the window.
    const auto skipped = std::count_if(m_approvals.begin(), m_approvals.end(), [&](const ApprovalRequest& r) {
        return r.user_id == user && r.state == ApprovalState::expired && r.expires_at >= since;
    });
    return bot::execution_quality(orders, since, skipped);
}

std::map<std::string, long long> Bot::risk_rejections(UserId user, TimePoint since) const {
    std::lock_guard lock(m_mutex);
    std::map<std::string, long long> out;
    for (const Decision& d : m_decisions)
        if (d.user_id == user && d.ts >= since && d.risk.approved && !*d.risk.approved)
            for (const std::string& reason : d.risk.reasons)
                ++out[reason];
    return out;
}

nlohmann::json Bot::performance(UserId user, TimePoint now) const {
    const TimePoint since = now - std::chrono::hours(24 * 30);
    // risk_rejections takes m_mutex itself, so it is called before this function locks.
    const auto rejections = risk_rejections(user, since);
    std::lock_guard lock(m_mutex);
    PerformanceInput in;
    std::vector<ClosedTrade> trades;
    std::vector<EquitySnapshot> curve;
    // The account value of the account the bot trades on most: the practice account unless the
    // strategies trade on a broker's practice account (as the seeded ones do).
    for (const auto& [key, ledger] : m_accounts) {
        if (key.first != user)
            continue;
        trades.insert(trades.end(), ledger.trades().begin(), ledger.trades().end());
        // The curve comes from whichever of the user's accounts has the most snapshots; on a tie,
        // the first account in key order wins.
        if (ledger.snapshots().size() > curve.size())
            curve = ledger.snapshots();
    }
    in.curve = curve;
    in.trades = trades;
    for (const Strategy& s : m_strategies)
        if (s.user_id == user)
            in.strategies.push_back({s.id, s.name, s.kind, s.status});
    for (const Decision& d : m_decisions)
        if (d.user_id == user && d.ts >= since)
            ++in.decisions_30d[d.action];
    in.risk_rejections = rejections;
    return performance_report(in);
}

// Counts across all users. Open means still queued, whenever the order was placed; rejected counts
// decisions the risk engine refused since `since`.
Bot::OrderCounts Bot::order_counts(TimePoint since) const {
    std::lock_guard lock(m_mutex);
    OrderCounts counts;
    for (const auto& [key, ledger] : m_accounts)
        for (const Order& o : ledger.orders()) {
            if (o.placed_at >= since)
                ++counts.placed;
            if (o.state == OrderState::queued)
                ++counts.open;
        }
    for (const Decision& d : m_decisions)
        if (d.ts >= since && d.risk.approved && !*d.risk.approved)
            ++counts.rejected;
    return counts;
}

std::size_t Bot::active_strategy_count() const {
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(std::count_if(m_strategies.begin(), m_strategies.end(),
                                                  [](const Strategy& s) { return s.status == "active"; }));
}

std::vector<Strategy> Bot::active_strategies(UserId user) const {
    std::lock_guard lock(m_mutex);
    std::vector<Strategy> out;
    for (const Strategy& s : m_strategies)
        if (s.user_id == user && s.status == "active")
            out.push_back(s);
    return out;
}

// Runs `read` under the lock, creating the user's practice ledger {user, 0} if it does not exist
// yet; with_connection_account does the same for a connection's ledger.
void Bot::with_practice_account(UserId user, const std::function<void(const PracticeLedger&)>& read) const {
    std::lock_guard lock(m_mutex);
    read(const_cast<Bot*>(this)->account({user, 0}));
}

void Bot::with_connection_account(UserId user, Id connection,
                                  const std::function<void(const PracticeLedger&)>& read) const {
    std::lock_guard lock(m_mutex);
    read(const_cast<Bot*>(this)->account({user, connection}));
}

} // namespace selmora::demo::bot
