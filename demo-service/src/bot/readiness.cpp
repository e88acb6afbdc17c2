/*
 * Builds the readiness checklist and the refusals of Create and Start from facts the caller
 * gathers. readiness_report runs seven checks in three groups. It then tallies them into the ready
 * flag, the override flag, the failing titles and a summary. activation_refusal reads that report
 * when a strategy on a real-money connection is started. An override is offered only when every
 * failing check is in the paper group. The refusals themselves come from the refusals file, so
 * their codes and statuses stay in one place.
 */
#include "bot/readiness.hpp"

#include "bot/refusals.hpp"

#include <algorithm>
#include <cmath>

namespace selmora::demo::bot {
namespace {

std::string percent(double fraction) {
    // Rounds to the nearest whole percent: -0.2 gives "-20%", and -0.125 gives "-13%" because
    // lround rounds halves away from zero.
    return std::to_string(static_cast<long long>(std::lround(fraction * 100))) + "%";
}

bool current_backtest(const Strategy& s) {
    // A backtest of an earlier version does not count, so any change of version asks for a new
    // one.
    return s.last_backtest && s.last_backtest->version == s.version;
}

// The session on which `count` trading days starting with `first` are complete.
DayNumber nth_trading_day(DayNumber first, int count) {
    // A start day that is not a session moves to the next session, so the first counted day is
    // always a session, and a count of 1 returns that day. Example: first on a Saturday with count
    // 3 and no holidays gives Monday, Tuesday, then Wednesday.
    DayNumber day = market::is_trading_day(first) ? first : market::next_trading_day_after(first);
    for (int i = 1; i < count; ++i)
        day = market::next_trading_day_after(day);
    return day;
}

} // namespace

void to_json(nlohmann::json& out, const ReadinessReport& r) {
    out = {{"ready", r.ready},     {"passed", r.passed}, {"total", r.total},
           {"summary", r.summary}, {"checks", r.checks}, {"can_override", r.can_override},
           {"failed", r.failed}};
    // When the practice period is already complete, the key is left out entirely rather than
    // written as null.
    if (r.earliest_paper_completion)
        out["earliest_paper_completion"] = *r.earliest_paper_completion;
}

ReadinessReport readiness_report(const ReadinessInput& in) {
    const Strategy& s = *in.strategy;
    ReadinessReport r;
    // Each check is appended in call order, which fixes the order of `checks` and of the titles in
    // `failed`.
    auto check = [&](std::string id, std::string group, bool passed, std::string title, std::string detail) {
        r.checks.push_back({std::move(id), std::move(group), passed, std::move(title), std::move(detail)});
    };

    const bool tested = current_backtest(s);
    check("oos_backtest", "out_of_sample", tested, "Backtest of this version",
          tested ? "Out-of-sample backtest of v" + std::to_string(s.version) + " on record."
                 : "Run the out-of-sample backtest of v" + std::to_string(s.version) + ".");
    // Without a current backtest the gate fails too, so a missing backtest counts as two failing
    // checks.
    const bool gate = tested && s.last_backtest->gate.passed;
    std::string gate_detail = !tested ? "No backtest of this version yet." : "The safety gate passed.";
    if (tested && !gate) {
        gate_detail = "The safety gate did not pass";
        // Reasons are joined as "did not pass: a; b.": the first after a colon, the rest after
        // semicolons.
        for (std::size_t i = 0; i < s.last_backtest->gate.reasons.size(); ++i)
            gate_detail += (i == 0 ? ": " : "; ") + s.last_backtest->gate.reasons[i];
        gate_detail += ".";
    }
    check("oos_gate", "out_of_sample", gate, "Backtest safety gate", gate_detail);

    const PaperRecord& p = in.paper;
    check("paper_days", "paper", p.days_evaluated >= min_paper_days, "Practice period",
          std::to_string(p.days_evaluated) + " of " + std::to_string(min_paper_days) +
              " trading days on the practice account.");
    check("paper_trades", "paper", p.closed_trades >= min_paper_trades, "Practice trades",
          std::to_string(p.closed_trades) + " of " + std::to_string(min_paper_trades) +
              " closed round trips on the practice account.");
    // Drawdowns are negative fractions, so >= -0.20 means a drop of at most 20 %. A strategy with
    // no recorded equity fails this check rather than passes it.
    const bool drawdown_ok = p.max_drawdown && *p.max_drawdown >= max_paper_drawdown;
    check("paper_drawdown", "paper", drawdown_ok, "Practice drawdown",
          p.max_drawdown ? "Worst drop " + percent(*p.max_drawdown) + "; the limit is " +
                               percent(max_paper_drawdown) + "."
                         : "No practice equity recorded yet.");

    // The practice account has no ConnectionState, so this check fails for it. A strategy there
    // therefore never reports ready and, since this check is in the operations group, never gets
    // an override either.
    const bool authorized = in.connection && in.connection->active && in.connection->trade_enabled &&
                            !in.connection->trading_pending;
    check("broker_authorized", "operations", authorized, "Broker authorized",
          authorized                       ? "The bot may trade on this broker within its caps."
          : !in.connection                 ? "Choose a broker connection and authorize the bot on it."
          : in.connection->trading_pending ? "The broker authorization is still in its safety delay."
                                           : "Authorize the bot on this broker first.");
    check("data_feed", "operations", in.data_ok, "Market data",
          in.data_ok ? "Daily bars are current for every symbol."
                     : "Some symbols have no current daily bars.");
    check("kill_switch", "operations", !in.kill_switch, "Kill switch released",
          in.kill_switch ? "The kill switch is on." : "The kill switch is off.");

    // Starts true and is cleared by the first failing check outside the paper group.
    bool only_paper_fails = true;
    for (const ReadinessCheck& c : r.checks) {
        ++r.total;
        if (c.passed) {
            ++r.passed;
        } else {
            r.failed.push_back(c.title);
            if (c.group != "paper")
                only_paper_fails = false;
        }
    }
    r.ready = r.passed == r.total;
    // An override needs at least one failure, with every failure in the paper group. Example: 12
    // of 20 practice days and every other check passing gives ready false and can_override true.
    r.can_override = !r.ready && only_paper_fails;
    // With 2 of 7 checks failing the summary reads "Still failing: 2 checks."; with one failing it
    // reads "1 check".
    r.summary = r.ready ? "Every check passed; this strategy may trade real money."
                        : "Still failing: " + std::to_string(r.total - r.passed) + " check" +
                              (r.total - r.passed == 1 ? "" : "s") + ".";
    // With 12 of 20 days done, nth_trading_day counts 8 sessions starting at next_session, and the
    // date of the eighth is reported.
    if (p.days_evaluated < min_paper_days) {
        // The sessions still missing, counted from the next one to be evaluated.
        r.earliest_paper_completion =
            market::format_date(nth_trading_day(in.next_session, min_paper_days - p.days_evaluated));
    }
    return r;
}

std::optional<AreaError> creation_refusal(const auth::Features& features, std::size_t strategies_held) {
    // A negative plan limit is clamped to zero, so it refuses every creation. With a limit of 3,
    // holding 3 refuses the fourth. The extra field carries the limit as the plan sets it.
    if (strategies_held >= static_cast<std::size_t>(std::max(0, features.max_strategies)))
        return refuse(Refusal::limit_reached, {{"limit", features.max_strategies}});
    return std::nullopt;
}

// The gates return at the first failure, so a missing plan feature is reported before any backtest
// problem, and the broker is checked only once the backtest passes.
std::optional<AreaError> activation_refusal(const ActivationInput& in) {
    const Strategy& s = *in.strategy;
    if (!in.features->automated_mode)
        return refuse_upgrade("automated_mode");
    if (!current_backtest(s))
        return refuse(Refusal::backtest_required);
    if (!s.last_backtest->gate.passed)
        return refuse_backtest_failed(s.last_backtest->gate.reasons);
    if (!in.on_connection)
        return std::nullopt; // the practice account needs nothing more
    if (!in.connection || !in.connection->active || !in.connection->can_trade)
        return refuse(Refusal::connection_unavailable);
    // This comes before the authorization check, so when real money is off on the server the user
    // is told that instead of being asked to authorize.
    if (in.connection->real_money && !in.live_trading_enabled)
        return refuse(Refusal::live_trading_disabled);
    if (!in.connection->trade_enabled || in.connection->trading_pending)
        return refuse(Refusal::trading_not_authorized);
    // Only a real-money connection consults readiness, and a null report lets it through. A
    // connection with real_money false starts without the checklist.
    if (in.connection->real_money && in.readiness && !in.readiness->ready) {
        // The override needs both a report that allows it and the user's explicit acceptance.
        // Otherwise the refusal carries can_override and the failing titles.
        if (in.readiness->can_override && in.accept_unproven)
            return std::nullopt;
        return refuse_not_ready(in.readiness->can_override, in.readiness->failed);
    }
    return std::nullopt;
}

} // namespace selmora::demo::bot
