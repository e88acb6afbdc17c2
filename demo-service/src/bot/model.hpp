#pragma once
// The bot's records as plain structs, with the JSON the page reads beside each one. Money is in
// US dollars, ratios are fractions unless a field's name says pct, days are market::DayNumber.
#include "common/clock.hpp"
#include "market/calendar.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace selmora::demo::bot {

using Id = std::uint64_t;
using UserId = std::uint64_t;
using market::DayNumber;

enum class Side { buy, sell };
const char* side_word(Side side);

// The out-of-sample backtest of one version and its gate.
struct BacktestGate {
    bool passed = false;
    std::vector<std::string> reasons;
};
struct LastBacktest {
    int version = 0;        // the strategy version it tested
    nlohmann::json summary; // window, trades, total_return, max_drawdown, sharpe, psr, …
    BacktestGate gate;
};

struct Strategy {
    Id id = 0;
    UserId user_id = 0;
    std::string name;
    std::string kind;
    std::string status = "draft"; // "draft", "active", "paused"
    int version = 1;
    std::string approval = "ask"; // "ask" or "auto"
    std::vector<std::string> symbols;
    double allocation_pct = 20;
    std::map<std::string, double> params;
    std::optional<Id> connection_id;           // none: the practice account
    std::optional<LastBacktest> last_backtest; // only ever one of the current version
    TimePoint created_at{};
    std::optional<TimePoint> activated_at;    // the latest start
    std::optional<DayNumber> first_paper_day; // first day evaluated on the practice account
    // Each session is evaluated once per strategy: the latest one that was, and when.
    std::optional<DayNumber> last_session;
    std::optional<TimePoint> last_evaluated_at;
};
void to_json(nlohmann::json& out, const Strategy& strategy);

struct ReasoningStep {
    std::string title;
    std::string text;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(ReasoningStep, title, text)

enum class ApprovalState { pending, approved, rejected, expired };

struct ApprovalRequest {
    Id id = 0;
    UserId user_id = 0;
    Id strategy_id = 0;
    Id decision_id = 0;
    std::string strategy; // its name when proposed
    Side side = Side::buy;
    long long qty = 0;
    std::string symbol;
    double price = 0;
    std::string reason;
    std::optional<double> stop, target;
    TimePoint created_at{};
    TimePoint expires_at{}; // the next session's open
    std::vector<ReasoningStep> steps;
    ApprovalState state = ApprovalState::pending;
    std::optional<Id> order_id;
};
void to_json(nlohmann::json& out, const ApprovalRequest& request);

enum class OrderState { queued, filled, rejected };
const char* order_state_word(OrderState state);

struct Order {
    Id id = 0;
    UserId user_id = 0;
    std::optional<Id> strategy_id;
    std::optional<Id> decision_id;
    std::string symbol;
    Side side = Side::buy;
    long long qty = 0;
    double ref_price = 0; // the price the decision saw (the close it was made on)
    std::optional<double> stop, target;
    bool stop_loss = false; // a protective sell triggered by the stop or the target
    TimePoint placed_at{};
    DayNumber session = 0; // the session whose open fills it
    OrderState state = OrderState::queued;
    std::optional<double> fill_price;
    std::optional<TimePoint> filled_at;
    std::string reason; // why it was rejected at the fill, or what triggered a protective sell
};

struct Position {
    std::optional<Id> strategy_id;
    std::string symbol;
    long long qty = 0;
    double avg_price = 0;
    std::optional<double> stop, target;
    DayNumber opened_day = 0;
    double last_price = 0; // the latest close it was marked at
};

// One closed round trip.
struct ClosedTrade {
    std::optional<Id> strategy_id;
    std::string symbol;
    long long qty = 0;
    double entry_price = 0;
    double exit_price = 0;
    double pnl = 0;
    double ret = 0; // exit / entry − 1
    DayNumber opened_day = 0;
    DayNumber closed_day = 0;
};

struct EquitySnapshot {
    DayNumber day = 0;
    double equity = 0;
    double cash = 0;
};

struct RiskVerdict {
    std::optional<bool> approved; // none: not applicable (nothing proposed)
    std::vector<std::string> reasons;
    std::string note;
};

struct Proposal {
    std::string side; // empty when nothing was proposed
    long long qty = 0;
    std::optional<double> price;
    std::optional<double> stop;
};

struct Decision {
    Id id = 0;
    UserId user_id = 0;
    std::optional<Id> strategy_id;
    TimePoint ts{};
    DayNumber day = 0; // the session whose completed bar it was made on
    std::string symbol;
    std::string action; // "enter", "exit", "skip", "none"
    Proposal proposal;
    RiskVerdict risk;
    std::optional<std::string> order_state;
    std::optional<Id> order_id;
    std::string mode; // "paper" on the practice account, "live" on a broker
    nlohmann::json inputs = nlohmann::json::object();
};
void to_json(nlohmann::json& out, const Decision& decision);

struct ExecutionQuality {
    long long orders = 0;
    std::optional<double> fill_rate_pct;
    std::optional<double> avg_slippage_bps;
    std::optional<double> median_seconds_to_fill;
    long long skipped_by_timing_rules = 0;
    std::string note;
};
void to_json(nlohmann::json& out, const ExecutionQuality& quality);

} // namespace selmora::demo::bot
