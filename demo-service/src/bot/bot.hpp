#pragma once
// The bot: strategies and their lifecycle, the evaluation of a trading day, run-once, approvals,
// orders on the practice account (and on each broker connection's simulated account), the
// decision log and the measured record. No HTTP: the risk limits, the global halt, the plans,
// the connections and the signals come in through the small hooks of BotHooks.
//
// One lock guards all of it, so an answer to an approval, an evaluation and a run-once never
// interleave: exactly one answer to a request wins, and it places at most one order.
//
// Attached to a store (attach()), every call that changes something writes what it changed in one
// transaction before it returns (bot/persistence.cpp); if that write fails, the bot reloads what
// the store holds and the call fails, so memory never runs ahead of the file.
#include "auth/plans.hpp"
#include "bot/ledger.hpp"
#include "bot/model.hpp"
#include "bot/readiness.hpp"
#include "bot/signals.hpp"
#include "common/area_error.hpp"
#include "risk/risk.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace selmora::demo::store {
class Store;
}

namespace selmora::demo::bot {

inline constexpr std::size_t max_strategy_symbols = 30;
inline constexpr std::size_t max_strategy_name = 100;

struct BotHooks {
    const SignalSource* signals = nullptr;
    const PriceSource* prices = nullptr;
    std::function<risk::RiskSettings(UserId)> risk_settings;
    std::function<bool()> global_halt;
    std::function<auth::Features(UserId)> features;
    // A broker connection of the user; none when it does not exist (or is not theirs).
    std::function<std::optional<ConnectionState>(UserId, Id)> connection;
    // Whether a kind id names a strategy of the engine; every kind passes without it.
    std::function<bool(std::string_view)> known_kind;
    // Whether a symbol is one the market quotes; every symbol passes without it.
    std::function<bool(std::string_view)> known_symbol;
    // The news check consulted before every buy: the reason ("news:…") when news holds buys of
    // the symbol at that time, none when it does not. Without it no buy is held back.
    std::function<std::optional<std::string>(std::string_view symbol, TimePoint at)> news_hold;
    bool live_trading_enabled = false; // at start; set_live_trading() switches it
};

struct StrategyDraft {
    std::string name;
    std::string kind;
    std::vector<std::string> symbols;
    double allocation_pct = 20;
    std::map<std::string, double> params;
    std::optional<Id> connection_id;
    std::string approval = "ask";
};

// One line of a run-once answer.
struct RunResult {
    std::string skipped, note, error;
    std::string symbol, action, state, reason;
};
void to_json(nlohmann::json& out, const RunResult& result);

// A run-once answer: a session already evaluated answers what was decided then, and when.
struct RunOnce {
    std::vector<RunResult> results;
    DayNumber session = 0;
    std::optional<TimePoint> evaluated_at; // the earliest evaluation among the answer's strategies
    bool repeated = false;                 // nothing was evaluated now: every strategy already was
};
void to_json(nlohmann::json& out, const RunOnce& run);

class Bot {
  public:
    explicit Bot(BotHooks hooks);
    // Loads what the store holds (creating the bot's tables on a new file) and keeps it in step
    // from then on. Without it the bot keeps everything in memory (tests, benchmarks).
    void attach(store::Store& store);

    // Strategies.
    Result<Strategy> create_strategy(UserId user, StrategyDraft draft, TimePoint now);
    std::vector<Strategy> strategies(UserId user) const;
    // A changed definition is a new version; the backtest of the old one no longer counts.
    Result<Strategy> redefine(UserId user, Id id, std::vector<std::string> symbols,
                              std::map<std::string, double> params, double allocation_pct);
    // Keeps the engine's out-of-sample backtest as that of the current version. With
    // `tested_version`, a strategy redefined while it was being tested keeps no result.
    Result<Strategy> record_backtest(UserId user, Id id, nlohmann::json summary, BacktestGate gate,
                                     std::optional<int> tested_version = std::nullopt);
    // One strategy of the account, as it stands.
    Result<Strategy> strategy(UserId user, Id id) const;
    Result<Strategy> activate(UserId user, Id id, bool accept_unproven, TimePoint now);
    Result<Strategy> pause(UserId user, Id id);
    Result<Strategy> set_approval(UserId user, Id id, std::string_view mode);
    std::optional<AreaError> remove(UserId user, Id id);
    // The user disconnected a broker: every active strategy trading on it pauses, each with a
    // decision that says why; questions waiting on it are withdrawn and the bot's queued orders
    // there cancelled, so nothing is traded on a connection that is gone. Positions held there
    // stay where they are. Answers the strategies it paused.
    std::vector<Id> connection_removed(UserId user, Id connection, const std::string& label, bool real_money,
                                       TimePoint now);
    Result<ReadinessReport> readiness(UserId user, Id id, TimePoint now) const;
    // The server's real-money switch: off, a strategy on a real-money account does not start.
    void set_live_trading(bool on) { m_live_trading = on; }
    bool live_trading() const { return m_live_trading; }

    // Evaluation. One completed session for every user: fills at its open, protective sells in
    // its range, lapsed approvals, the close's snapshot, then every strategy active by the close.
    void evaluate_day(DayNumber day);
    // The user's active strategies now, on the last completed session. A strategy that already
    // evaluated that session is not evaluated again: its lines are those of that evaluation.
    RunOnce run_once(UserId user, TimePoint now);

    // Approvals.
    std::vector<ApprovalRequest> approvals(UserId user, TimePoint now);
    // {"result": …} on approval, {"result": "skipped"} on rejection.
    Result<nlohmann::json> answer(UserId user, Id request_id, bool approve, TimePoint now);

    // The record.
    std::vector<Decision> decisions(UserId user, std::size_t limit) const;
    // The same records as the JSON text of the log's answer, byte for byte. The text is kept
    // until a decision is made or changed, so repeated reads of an unchanged log share it.
    std::shared_ptr<const std::string> decisions_text(UserId user, std::size_t limit) const;
    ExecutionQuality execution_quality(UserId user, TimePoint now, int days) const;
    nlohmann::json performance(UserId user, TimePoint now) const;
    // Reasons of the orders the risk engine rejected, from decisions made since `since`.
    std::map<std::string, long long> risk_rejections(UserId user, TimePoint since) const;
    std::size_t active_strategy_count() const;
    // Every account's orders placed since `since`, the risk engine's rejections among the
    // decisions made since then, and the orders still waiting for a fill (the operator's overview).
    struct OrderCounts {
        long long placed = 0;
        long long rejected = 0;
        long long open = 0;
    };
    OrderCounts order_counts(TimePoint since) const;
    std::vector<Strategy> active_strategies(UserId user) const;

    // The practice account, for the holdings views and the tests. Runs `read` under the lock.
    void with_practice_account(UserId user, const std::function<void(const PracticeLedger&)>& read) const;
    // The simulated account behind one broker connection, the same way.
    void with_connection_account(UserId user, Id connection,
                                 const std::function<void(const PracticeLedger&)>& read) const;

  private:
    using AccountKey = std::pair<UserId, Id>; // Id 0: the practice account
    friend class Persisting;

    // Writes what changed since the last write; on failure reloads the store's state and throws.
    void persist();
    void load();

    struct Evaluation {
        DayNumber day = 0; // the completed session decided on
        TimePoint at{};    // when the decision is made and its orders placed
    };

    Result<std::vector<std::string>> checked_symbols(const std::vector<std::string>& given) const;
    Strategy* find_mut(UserId user, Id id);
    const Strategy* find(UserId user, Id id) const;
    PracticeLedger& account(const AccountKey& key);
    AccountKey account_key(const Strategy& s) const;
    bool connection_gone(const AccountKey& key) const;
    std::optional<ConnectionState> connection_of(const Strategy& s) const;
    PaperRecord paper_record(const Strategy& s) const;

    Decision& evaluate_symbol(Strategy& s, const std::string& symbol, const Evaluation& e);
    // Every symbol of the strategies given, those they hold first, so that within an account an
    // exit is decided before any entry it nets against. Marks each strategy's session evaluated.
    std::vector<Id> evaluate_strategies(const std::vector<Strategy*>& strategies, const Evaluation& e);
    // Whether a strategy of the account sells `symbol` at the coming open (queued or asked).
    bool selling_on_account(const AccountKey& key, const std::string& symbol) const;
    RiskVerdict check(const Strategy& s, const PracticeLedger& ledger, Side side, const std::string& symbol,
                      long long qty, double price, std::optional<double> volatility, DayNumber session);
    const Order& place_order(Strategy& s, Decision& d, Side side, long long qty, double price,
                             std::optional<double> stop, std::optional<double> target, TimePoint at);
    void settle(const AccountKey& key, const std::vector<Id>& order_ids, DayNumber day, TimePoint at);
    void expire_approvals(TimePoint now);
    // Every change to a decision goes through these two, so the kept log texts never go stale.
    Decision* decision(Id id);
    Decision& add_decision(Decision d);
    Id next_id() { return m_next_id++; }

    BotHooks m_hooks;
    std::atomic<bool> m_live_trading;
    mutable std::mutex m_mutex;
    Id m_next_id = 1;
    std::vector<Strategy> m_strategies;
    std::map<AccountKey, PracticeLedger> m_accounts;
    std::vector<Decision> m_decisions; // in the order made
    std::vector<ApprovalRequest> m_approvals;
    std::map<Id, std::vector<DayNumber>> m_paper_days; // sessions each strategy was evaluated on practice

    // What the store holds, to write only what changed.
    store::Store* m_store = nullptr;
    std::map<Id, std::string> m_saved_strategies, m_saved_approvals;
    std::map<AccountKey, std::string> m_saved_accounts;
    std::string m_saved_meta;
    std::size_t m_saved_decisions = 0; // decisions [0, n) are in the store
    std::set<Id> m_dirty_decisions;    // older decisions changed since

    // The log texts last answered, per user and limit, with the decisions' version they were
    // made from: any decision made or changed bumps the version and retires them all.
    struct LogText {
        std::uint64_t version = 0;
        std::shared_ptr<const std::string> text;
    };
    std::uint64_t m_decisions_version = 0;
    mutable std::map<std::pair<UserId, std::size_t>, LogText> m_log_texts;
};

} // namespace selmora::demo::bot
