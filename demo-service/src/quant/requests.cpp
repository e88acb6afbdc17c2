/*
 * Turns Strategy Lab JSON bodies and correlation queries into a LabRequest, then checks that
 * request against the account's plan and against the known symbols, strategies and value ranges.
 * Parsing collects every shape problem through FieldReader before failing. check_lab_request
 * returns at the first refusal and tests plan limits before the request's own sense. Range ids are
 * compared by their index in lab_ranges, so a longer range is one with a higher index. Correlation
 * errors are located in the query; the others name body fields.
 */
#include "quant/requests.hpp"

#include "common/fields.hpp"
#include "quant/monte_carlo.hpp"
#include "quant/strategies.hpp"

#include <algorithm>
#include <cmath>

namespace selmora::demo::quant {
namespace {

// The refusals of these calls, in one place so that their shapes change together.
AreaError needs_higher_plan(std::string feature) {
    return coded_error(ErrorKind::forbidden, "upgrade_required", {{"feature", std::move(feature)}});
}
AreaError over_limit(std::string limit, int allowed) {
    // The error carries both the limit's name and the count the plan allows.
    return coded_error(ErrorKind::forbidden, "limit_reached", {{"limit", std::move(limit)}, {"allowed", allowed}});
}
AreaError bad_field(const std::string& field, std::string message) {
    return invalid_field(field, std::move(message));
}
AreaError bad_query(const std::string& field, std::string message) {
    // Query errors are located as ["query", field], while bad_field names a body field.
    return invalid_input(nlohmann::json::array({field_issue({"query", field}, std::move(message))}));
}

bool blank_or_comma(char c) {
    return c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

void add_symbol(std::vector<std::string>& list, std::string symbol) {
    // Only ASCII letters are upper-cased; other bytes pass through unchanged, and ticker_shaped
    // later decides whether the result is acceptable.
    for (char& c : symbol)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    // Empty pieces and repeats are dropped, so "aapl, AAPL" yields one entry, and the list keeps
    // first-seen order.
    if (!symbol.empty() && std::find(list.begin(), list.end(), symbol) == list.end())
        list.push_back(std::move(symbol));
}

// Ticker-shaped: letters, digits, '.' and '-', at most 12 characters.
bool ticker_shaped(std::string_view s) {
    return !s.empty() && s.size() <= 12 && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    });
}

// Because lab_ranges runs from shortest to longest, the index doubles as a length order. An
// unknown id gives -1.
int range_position(std::string_view id) {
    for (std::size_t i = 0; i < std::size(lab_ranges); ++i)
        if (id == lab_ranges[i].id)
            return static_cast<int>(i);
    return -1;
}

} // namespace

PlanLimits plan_limits(const auth::Features& f) {
    // An empty plan range falls back to the shortest range, 1y, so a plan that leaves it unset
    // still allows backtests.
    return {f.backtest_range.empty() ? "1y" : f.backtest_range,
            f.max_backtest_symbols,
            f.walk_forward,
            f.strategy_compare,
            f.monte_carlo,
            f.correlation,
            f.custom_parameters};
}

std::optional<int> range_days(std::string_view id) {
    const int at = range_position(id);
    return at < 0 ? std::nullopt : std::optional<int>(lab_ranges[at].days);
}

Result<LabRequest> parse_lab_request(const nlohmann::json& body) {
    FieldReader reader(body);
    LabRequest r;
    if (auto strategy = reader.optional_text("strategy"))
        r.strategy = *strategy;
    if (auto range = reader.optional_text("range"))
        r.range = *range;
    // A missing symbols field is reported only when the body is an object. A list containing any
    // non-string is rejected whole, with no partial symbols kept.
    if (const nlohmann::json* symbols = reader.raw("symbols")) {
        if (!symbols->is_array() || !std::all_of(symbols->begin(), symbols->end(),
                                                 [](const nlohmann::json& s) { return s.is_string(); }))
            reader.add("symbols", "symbols must be a list of tickers.", "list_type");
        else
            for (const auto& s : *symbols)
                add_symbol(r.symbols, s.get<std::string>());
    } else if (body.is_object()) {
        reader.add("symbols", "Field required: symbols.", "missing");
    }
    // An absent numeric field leaves the LabRequest default in place (100000 capital, 1 bp cost, 5
    // bp slippage, 1% risk). Ranges are enforced later by check_lab_request.
    auto number = [&](const char* name, double& into) {
        if (auto v = reader.number(name, false))
            into = *v;
    };
    number("initial_capital", r.initial_capital);
    number("cost_bps", r.cost_bps);
    number("slippage_bps", r.slippage_bps);
    number("risk_per_trade_pct", r.risk_per_trade_pct);
    // A null params value is treated like an absent one. Each non-number entry is reported, while
    // valid entries are still stored.
    if (const nlohmann::json* params = reader.raw("params"); params && !params->is_null()) {
        if (!params->is_object())
            reader.add("params", "params must be a record of numbers.", "dict_type");
        else
            for (const auto& [name, value] : params->items()) {
                if (!value.is_number())
                    reader.add("params", "Parameter " + name + " must be a number.", "float_type");
                else
                    r.params[name] = value.get<double>();
            }
    }
    // Duplicate strategy keys are dropped, keeping the first occurrence. The keys themselves are
    // validated only in compare mode.
    if (const nlohmann::json* list = reader.raw("strategies"); list && !list->is_null()) {
        if (!list->is_array() ||
            !std::all_of(list->begin(), list->end(), [](const nlohmann::json& s) { return s.is_string(); }))
            reader.add("strategies", "strategies must be a list of strategy keys.", "list_type");
        else
            for (const auto& s : *list)
                if (std::find(r.strategies.begin(), r.strategies.end(), s.get<std::string>()) ==
                    r.strategies.end())
                    r.strategies.push_back(s.get<std::string>());
    }
    // All collected issues are returned together, not just the first one.
    if (!reader.ok())
        return reader.error();
    return r;
}

Result<LabRequest> parse_correlation_query(std::string_view symbols, std::string_view range) {
    // A cap of 4096 characters bounds the split before any per-symbol work is done.
    if (symbols.size() > 4096)
        return bad_query("symbols", "The symbol list is too long.");
    LabRequest r;
    std::size_t i = 0;
    // "aapl, msft ,,spy" splits into AAPL, MSFT and SPY, because runs of blanks and commas act as
    // one separator. A trailing separator yields an empty piece, which add_symbol drops.
    while (i < symbols.size()) {
        while (i < symbols.size() && blank_or_comma(symbols[i]))
            ++i;
        const std::size_t start = i;
        while (i < symbols.size() && !blank_or_comma(symbols[i]))
            ++i;
        add_symbol(r.symbols, std::string(symbols.substr(start, i - start)));
    }
    // An empty range keeps the 1y default; an unknown range is refused later by check_lab_request.
    if (!range.empty())
        r.range = std::string(range);
    return r;
}

std::optional<AreaError> check_lab_request(const LabRequest& r, LabMode mode, const PlanLimits& plan,
                                           const std::function<bool(std::string_view)>& known_symbol) {
    // The plan first: what the account may do at all.
    const bool feature_on = mode == LabMode::backtest ||
                            (mode == LabMode::walk_forward && plan.walk_forward) ||
                            (mode == LabMode::compare && plan.strategy_compare) ||
                            (mode == LabMode::monte_carlo && plan.monte_carlo) ||
                            (mode == LabMode::correlation && plan.correlation);
    // Plain backtest is always permitted, so only the other four modes can be refused here.
    if (!feature_on)
        return needs_higher_plan(mode == LabMode::walk_forward  ? "walk_forward"
                                 : mode == LabMode::compare     ? "strategy_compare"
                                 : mode == LabMode::monte_carlo ? "monte_carlo"
                                                                : "correlation");
    const int at = range_position(r.range);
    if (at < 0)
        return mode == LabMode::correlation
                   ? bad_query("range", "range must be one of 1y, 2y, 5y_daily, 10y.")
                   : bad_field("range", "range must be one of 1y, 2y, 5y_daily, 10y.");
    const int allowed = range_position(plan.backtest_range);
    // max(allowed, 0) lets a plan whose range id is not in lab_ranges still reach 1y. For example,
    // a 2y plan (index 1) asking for 10y (index 3) is refused, while 1y (index 0) passes.
    if (at > std::max(allowed, 0))
        return needs_higher_plan("backtest_range");
    // The symbol count is checked before the symbols are validated, so an over-long list is
    // refused as a limit even when it holds unknown tickers.
    if (static_cast<int>(r.symbols.size()) > plan.max_backtest_symbols)
        return over_limit("max_backtest_symbols", plan.max_backtest_symbols);
    const bool uses_params = mode == LabMode::backtest || mode == LabMode::monte_carlo;
    // Only backtest and Monte Carlo consume params, so walk-forward and compare never refuse
    // custom parameters.
    if (uses_params && !r.params.empty() && !plan.custom_parameters)
        return needs_higher_plan("custom_parameters");

    // Then the request's own sense.
    auto field_error = [&](const std::string& field, std::string message) {
        return mode == LabMode::correlation ? bad_query(field, std::move(message))
                                            : bad_field(field, std::move(message));
    };
    if (r.symbols.empty())
        return field_error("symbols", "Give at least one symbol.");
    if (mode == LabMode::correlation && r.symbols.size() < 2)
        return field_error("symbols", "Give at least two symbols to correlate.");
    // The loop stops at the first bad symbol. The symbol is echoed in the message only when it is
    // ticker-shaped; otherwise the message stays generic.
    for (const std::string& s : r.symbols)
        if (!ticker_shaped(s) || !known_symbol(s))
            return field_error("symbols",
                               ticker_shaped(s) ? "Unknown symbol: " + s + "." : "Unknown symbol.");
    // Correlation needs no capital, costs or strategy, so its checks end here.
    if (mode == LabMode::correlation)
        return std::nullopt;
    // The negated comparisons also reject NaN, since NaN fails every comparison; the same holds
    // for the range checks below.
    if (!(r.initial_capital > 0))
        return bad_field("initial_capital", "Starting capital must be above 0.");
    if (r.initial_capital > 1e12)
        return bad_field("initial_capital", "Starting capital must be at most 1000000000000.");
    if (!(r.cost_bps >= 0 && r.cost_bps <= 100))
        return bad_field("cost_bps", "Fees per side must be between 0 and 100 bps.");
    if (!(r.slippage_bps >= 0 && r.slippage_bps <= 200))
        return bad_field("slippage_bps", "Slippage per side must be between 0 and 200 bps.");
    if (!(r.risk_per_trade_pct >= 0.05 && r.risk_per_trade_pct <= 5))
        return bad_field("risk_per_trade_pct", "Risk per trade must be between 0.05 and 5 percent.");

    // Known keys are listed in the order strategies() returns them, joined by ", ".
    std::string known_keys;
    for (const auto& d : strategies())
        known_keys += (known_keys.empty() ? "" : ", ") + d.key;
    if (mode == LabMode::compare) {
        // parse_lab_request already dropped duplicates, so two distinct keys are required.
        if (r.strategies.size() < 2)
            return bad_field("strategies", "Tick at least two strategies to compare.");
        for (const std::string& key : r.strategies)
            if (!find_strategy(key))
                return bad_field("strategies", "Unknown strategy: " + key + ". Known: " + known_keys + ".");
        return std::nullopt;
    }
    const StrategyDescriptor* d = find_strategy(r.strategy);
    if (!d)
        return bad_field("strategy", "Unknown strategy: " + r.strategy + ". Known: " + known_keys + ".");
    // Walk-forward only needs its strategy to exist; its params are not checked.
    if (!uses_params)
        return std::nullopt;
    if (const auto issue = param_issue(*d, r.params))
        return bad_field("params", issue->message);
    return std::nullopt;
}

AreaError unknown_symbol(const std::string& upper_case_symbol) {
    // A not_found error, which names the symbol only when it is ticker-shaped.
    return area_error(ErrorKind::not_found, ticker_shaped(upper_case_symbol) ? "Unknown symbol: " + upper_case_symbol + "."
                                                            : "Unknown symbol.");
}

std::optional<AreaError> check_paths(long long paths) {
    // Both bounds are inclusive, so 100 and 10000 are accepted.
    if (paths < min_monte_carlo_paths || paths > max_monte_carlo_paths)
        return bad_query("paths", "paths must be between " + std::to_string(min_monte_carlo_paths) + " and " +
                                      std::to_string(max_monte_carlo_paths) + ".");
    return std::nullopt;
}

} // namespace selmora::demo::quant
