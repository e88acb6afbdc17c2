/*
 * Parses a fault list such as "500:0.1,delay:0.05@3000" into FaultRule values, formats rules back
 * into that text, and keeps the active rules in FaultInjector. set replaces the rules under the
 * mutex and refreshes two atomic flags. decide reads m_any without locking to skip the common
 * no-fault case; otherwise it draws one number per rule from the seeded generator. With the same
 * seed and the same sequence of calls, a run therefore repeats its faults.
 */
#include "faults/faults.hpp"

#include <algorithm>

#include <charconv>
#include <cmath>
#include <cstdio>

namespace selmora::demo::faults {
namespace {

// Strips only spaces and tabs, so a piece like " 500:0.1 " still parses.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

template <class T> bool parse_number(std::string_view text, T& out) {
    if (text.empty())
        return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc{} && end == text.data() + text.size();
}

} // namespace

Result<std::vector<FaultRule>> parse_faults(std::string_view text) {
    std::vector<FaultRule> rules;
    text = trim(text);
    if (text.empty())
        return rules;
    while (true) {
        const auto comma = text.find(',');
        // substr with npos takes the rest of the text, so the last piece needs no special case. An
        // empty piece, as after the trailing comma in "500:0.1,", has no colon and is refused.
        const std::string_view piece = trim(text.substr(0, comma));
        auto refuse = [&](const std::string& why) {
            return area_error(ErrorKind::invalid, "Fault \"" + std::string(piece) + "\": " + why);
        };
        const auto colon = piece.find(':');
        if (colon == std::string_view::npos)
            return refuse("expected kind:probability");
        const std::string_view kind = piece.substr(0, colon);
        std::string_view rest = piece.substr(colon + 1);
        FaultRule rule;
        if (kind == "delay") {
            rule.kind = FaultRule::Kind::delay;
            // The delay is split off first: "0.05@3000" gives delay_ms 3000 and leaves "0.05" to
            // be read as the probability.
            const auto at = rest.find('@');
            if (at == std::string_view::npos)
                return refuse("a delay needs @milliseconds, as in delay:0.05@3000");
            if (!parse_number(rest.substr(at + 1), rule.delay_ms) || rule.delay_ms <= 0 ||
                rule.delay_ms > 600000)
                return refuse("the delay must be 1 to 600000 milliseconds");
            rest = rest.substr(0, at);
        } else if (kind == "nonjson") {
            rule.kind = FaultRule::Kind::nonjson;
        } else if (kind == "reset") {
            rule.kind = FaultRule::Kind::reset;
        } else if (parse_number(kind, rule.status) && rule.status >= 400 && rule.status <= 599) {
            rule.kind = FaultRule::Kind::status;
        } else {
            return refuse("unknown kind; use an HTTP status 400-599, nonjson, delay or reset");
        }
        // isfinite rejects texts like "nan" or "inf" that from_chars accepts for a double; both 0
        // and 1 are allowed.
        if (!parse_number(rest, rule.probability) || !std::isfinite(rule.probability) ||
            rule.probability < 0 || rule.probability > 1)
            return refuse("the probability must be a number from 0 to 1");
        rules.push_back(rule);
        if (comma == std::string_view::npos)
            break;
        text = text.substr(comma + 1);
    }
    return rules;
}

std::string format_faults(const std::vector<FaultRule>& rules) {
    std::string out;
    for (const FaultRule& rule : rules) {
        if (!out.empty())
            out += ',';
        char probability[32];
        // %g keeps six significant digits, so 0.05 prints as 0.05 but 0.1234567 prints as
        // 0.123457.
        std::snprintf(probability, sizeof probability, "%g", rule.probability);
        switch (rule.kind) {
        case FaultRule::Kind::status:
            out += std::to_string(rule.status) + ':' + probability;
            break;
        case FaultRule::Kind::nonjson:
            out += std::string("nonjson:") + probability;
            break;
        case FaultRule::Kind::reset:
            out += std::string("reset:") + probability;
            break;
        case FaultRule::Kind::delay:
            out += std::string("delay:") + probability + '@' + std::to_string(rule.delay_ms);
            break;
        }
    }
    return out;
}

void FaultInjector::set(std::vector<FaultRule> rules) {
    std::lock_guard lock(m_mutex);
    m_rules = std::move(rules);
    // Both flags are written while the mutex is held. decide checks m_rules again under the lock,
    // so a list cleared after its lock-free read is still seen as empty.
    m_any.store(!m_rules.empty());
    m_delay.store(std::any_of(m_rules.begin(), m_rules.end(),
                              [](const FaultRule& rule) { return rule.kind == FaultRule::Kind::delay; }));
}

std::vector<FaultRule> FaultInjector::rules() const {
    std::lock_guard lock(m_mutex);
    return m_rules;
}

FaultDecision FaultInjector::decide() {
    FaultDecision decision;
    if (!m_any.load(std::memory_order_relaxed))
        return decision;
    std::lock_guard lock(m_mutex);
    if (m_rules.empty())
        return decision;
    std::uniform_real_distribution<double> draw(0.0, 1.0);
    for (const FaultRule& rule : m_rules) {
        // Every rule gets a fresh draw in [0, 1), whether it fires or not: probability 0 never
        // fires and 1 always does. Later rules still draw after an action has been chosen, so each
        // call makes one draw per rule.
        if (!(draw(m_random) < rule.probability))
            continue;
        switch (rule.kind) {
        case FaultRule::Kind::delay:
            // Delays add up: the rules delay:1@100 and delay:1@200 together give 300 milliseconds.
            decision.delay_ms += rule.delay_ms;
            break;
        case FaultRule::Kind::status:
            // Only the first action in rule order is kept; with 500:1,reset:1 the call gets status
            // 500.
            if (decision.action == FaultDecision::Action::none) {
                decision.action = FaultDecision::Action::status;
                decision.status = rule.status;
            }
            break;
        case FaultRule::Kind::nonjson:
            if (decision.action == FaultDecision::Action::none)
                decision.action = FaultDecision::Action::nonjson;
            break;
        case FaultRule::Kind::reset:
            if (decision.action == FaultDecision::Action::none)
                decision.action = FaultDecision::Action::reset;
            break;
        }
    }
    return decision;
}

} // namespace selmora::demo::faults
