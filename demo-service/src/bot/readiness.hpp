#pragma once
// The road to real money as pure functions: the plan's limits on creating and starting a strategy,
// the readiness checklist, and the refusals of Start. Nothing here reads a clock or a store; the
// caller gathers the facts.
#include "auth/plans.hpp"
#include "bot/model.hpp"
#include "common/area_error.hpp"

#include <optional>
#include <string>
#include <vector>

namespace selmora::demo::bot {

// The practice track record a strategy needs before real money.
inline constexpr int min_paper_days = 20;  // trading days evaluated on the practice account
inline constexpr int min_paper_trades = 3; // closed round trips
inline constexpr double max_paper_drawdown = -0.20;

struct PaperRecord {
    std::optional<DayNumber> first_day; // first session evaluated on the practice account
    int days_evaluated = 0;
    int closed_trades = 0;
    std::optional<double> max_drawdown; // of the strategy's own equity, ≤ 0
};

// A broker connection as the bot needs to know it.
struct ConnectionState {
    bool active = false;
    bool can_trade = false;
    bool real_money = false;
    bool trade_enabled = false;
    bool trading_pending = false; // inside the safety delay
    std::optional<double> max_order_value;
    std::optional<double> daily_notional_cap;
};

struct ReadinessCheck {
    std::string id;
    std::string group; // "out_of_sample", "paper", "operations"
    bool passed = false;
    std::string title;
    std::string detail;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(ReadinessCheck, id, group, passed, title, detail)

struct ReadinessReport {
    bool ready = false;
    int passed = 0;
    int total = 0;
    std::string summary;
    std::optional<std::string> earliest_paper_completion;
    std::vector<ReadinessCheck> checks;
    // Only the practice record fails: the user may start it on real money anyway.
    bool can_override = false;
    std::vector<std::string> failed; // titles of the failing checks
};
void to_json(nlohmann::json& out, const ReadinessReport& report);

struct ReadinessInput {
    const Strategy* strategy = nullptr;
    PaperRecord paper;
    std::optional<ConnectionState> connection; // none: the practice account or a missing connection
    bool kill_switch = false;
    bool data_ok = true;        // the strategy's symbols have current daily bars
    DayNumber next_session = 0; // the next session to be evaluated, for the earliest completion date
};
ReadinessReport readiness_report(const ReadinessInput& input);

// The plan's strategy limit on Create.
std::optional<AreaError> creation_refusal(const auth::Features& features, std::size_t strategies_held);

struct ActivationInput {
    const Strategy* strategy = nullptr;
    const auth::Features* features = nullptr;
    bool on_connection = false;                // the strategy names a broker connection
    std::optional<ConnectionState> connection; // that connection, none when it is gone
    bool live_trading_enabled = false;         // the server lets real money trade
    const ReadinessReport* readiness = nullptr;
    bool accept_unproven = false;
};
// The first refusal of Start, in the order the gates stand; none when it may start.
std::optional<AreaError> activation_refusal(const ActivationInput& input);

} // namespace selmora::demo::bot
