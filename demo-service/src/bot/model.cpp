/*
 * Turns the bot's records into the JSON the page reads: enums become lowercase words, times go
 * through format_iso_datetime and days through market::format_date, and optional values are
 * written as null or left out. A strategy's backtest is shown only when it tested the current
 * version, so an edited strategy reports none until retested.
 */
#include "bot/model.hpp"

namespace selmora::demo::bot {
namespace {

// Writes an absent value as null, so the key stays present.
nlohmann::json optional_number(const std::optional<double>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

} // namespace

const char* side_word(Side side) {
    return side == Side::buy ? "buy" : "sell";
}

const char* order_state_word(OrderState state) {
    switch (state) {
    case OrderState::queued:
        return "queued";
    case OrderState::filled:
        return "filled";
    case OrderState::rejected:
        return "rejected";
    }
    // Reached only if state holds a value none of the cases name.
    return "unknown";
}

void to_json(nlohmann::json& out, const Strategy& s) {
    out = {{"id", s.id},
           {"name", s.name},
           {"kind", s.kind},
           {"status", s.status},
           {"version", s.version},
           {"approval", s.approval},
           {"symbols", s.symbols},
           {"allocation_pct", s.allocation_pct},
           {"params", s.params},
           {"connection_id", s.connection_id ? nlohmann::json(*s.connection_id) : nlohmann::json(nullptr)},
           {"created_at", format_iso_datetime(s.created_at)}};
    if (s.last_backtest && s.last_backtest->version == s.version) {
        out["last_backtest"] = {
            {"summary", s.last_backtest->summary},
            {"gate", {{"passed", s.last_backtest->gate.passed}, {"reasons", s.last_backtest->gate.reasons}}}};
    } else {
        // An older version's backtest is written as null rather than dropped, so the key is always
        // present.
        out["last_backtest"] = nullptr;
    }
}

void to_json(nlohmann::json& out, const ApprovalRequest& r) {
    out = {{"id", r.id},
           {"side", side_word(r.side)},
           {"qty", r.qty},
           {"symbol", r.symbol},
           {"price", r.price},
           {"strategy", r.strategy},
           {"strategy_id", r.strategy_id},
           {"reason", r.reason},
           {"created_at", format_iso_datetime(r.created_at)},
           {"expires_at", format_iso_datetime(r.expires_at)}};
    // Stop, target and reasoning are left out when absent, not written as null as the strategy's
    // optional fields are.
    if (r.stop)
        out["stop"] = *r.stop;
    if (r.target)
        out["target"] = *r.target;
    if (!r.steps.empty())
        out["reasoning"] = {{"steps", r.steps}};
}

void to_json(nlohmann::json& out, const Decision& d) {
    nlohmann::json proposal = nlohmann::json::object();
    // An empty side means nothing was proposed, so the proposal stays an empty object with no qty.
    if (!d.proposal.side.empty()) {
        proposal["side"] = d.proposal.side;
        proposal["qty"] = d.proposal.qty;
        if (d.proposal.price)
            proposal["price"] = *d.proposal.price;
        if (d.proposal.stop)
            proposal["stop"] = *d.proposal.stop;
    }
    nlohmann::json risk = nlohmann::json::object();
    // approved is written only when set, so a decision that proposed nothing has no approved key.
    if (d.risk.approved)
        risk["approved"] = *d.risk.approved;
    if (!d.risk.reasons.empty())
        risk["reasons"] = d.risk.reasons;
    if (!d.risk.note.empty())
        risk["note"] = d.risk.note;
    out = {{"id", d.id},
           {"ts", format_iso_datetime(d.ts)},
           {"day", market::format_date(d.day)},
           {"symbol", d.symbol},
           {"action", d.action},
           {"proposal", std::move(proposal)},
           {"risk", std::move(risk)},
           {"order_state", d.order_state ? nlohmann::json(*d.order_state) : nlohmann::json(nullptr)},
           {"mode", d.mode},
           {"inputs", d.inputs},
           {"strategy_id", d.strategy_id ? nlohmann::json(*d.strategy_id) : nlohmann::json(nullptr)}};
    // The order id is written as a string, unlike the numeric ids elsewhere in these records.
    if (d.order_id)
        out["order_id"] = std::to_string(*d.order_id);
}

void to_json(nlohmann::json& out, const ExecutionQuality& q) {
    // The execution figures sit under a strategy key beside the note, and each missing rate,
    // slippage or fill time is written as null.
    out = {{"strategy",
            {{"orders", q.orders},
             {"fill_rate_pct", optional_number(q.fill_rate_pct)},
             {"avg_slippage_bps", optional_number(q.avg_slippage_bps)},
             {"median_seconds_to_fill", optional_number(q.median_seconds_to_fill)},
             {"skipped_by_timing_rules", q.skipped_by_timing_rules}}},
           {"note", q.note}};
}

} // namespace selmora::demo::bot
