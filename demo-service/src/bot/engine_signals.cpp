#include "bot/engine_signals.hpp"

#include "quant/statistics.hpp"
#include "quant/strategies.hpp"
#include "quant/wording.hpp"

#include <cmath>

namespace selmora::demo::bot {
namespace {

// Calendar days of bars loaded before the decision day beyond the strategy's warm-up (7 calendar
// days hold 5 sessions): a year more, so that the exponential averages have forgotten their seed
// and the bot decides as a backtest over the same days would.
constexpr DayNumber settle_days = 365;

// Annualised sample volatility of the last 21 daily log returns (none with fewer).
std::optional<double> volatility_21d(const quant::Series& s, std::size_t through) {
    if (through < 21)
        return std::nullopt;
    quant::Column window(s.c.begin() + static_cast<std::ptrdiff_t>(through - 21),
                         s.c.begin() + static_cast<std::ptrdiff_t>(through + 1));
    const double sd = quant::sample_sd(quant::log_returns(window));
    return std::isfinite(sd) ? std::optional<double>(sd * std::sqrt(quant::trading_days_per_year))
                             : std::nullopt;
}

bool param_on(const Strategy& s, const char* name) {
    const auto it = s.params.find(name);
    return it != s.params.end() && it->second >= 0.5;
}

std::string price_text(double v) {
    return quant::fixed(v, 2);
}

// The strategy's own exit rule without the protective stop, which the ledger runs on its own:
// an exit proposed here is always that rule, never the stop.
std::string signal_exit_rule(const quant::StrategyDescriptor& d) {
    const std::string& rule = d.exit_rule;
    const auto cut = rule.find(", or the ATR stop");
    return cut == std::string::npos ? rule : rule.substr(0, cut);
}

std::string lower_first(std::string text) {
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

} // namespace

std::optional<Signal> EngineSignals::evaluate(const Strategy& strategy, std::string_view symbol,
                                              DayNumber day, bool holding) const {
    const quant::StrategyDescriptor* d = quant::find_strategy(strategy.kind);
    Signal out;
    if (!d) {
        out.skip = "Unknown strategy kind " + strategy.kind + ".";
        return out;
    }
    // Only the bars of sessions closed by the end of `day`: nothing later can reach the decision.
    const auto day_end = market::eastern_to_utc(day, 24 * 60 - 1);
    const DayNumber from = day - static_cast<DayNumber>(d->warmup_bars) * 7 / 5 - settle_days;
    const auto bars = m_market.daily_bars(symbol, day_end, from);
    if (!bars || bars->empty())
        return std::nullopt;
    const quant::Series s = quant::make_series(std::string(symbol), *bars);
    const std::size_t i = s.size() - 1;
    out.price = s.c[i];
    if (s.day[i] != day) {
        out.skip = "No daily bar for " + market::format_date(day) + ".";
        return out;
    }

    // The engine's parameters only; the bot's own settings (risk per trade, …) stay with the bot.
    quant::Params given;
    for (const auto& [name, value] : strategy.params)
        for (const auto& [known, spec] : d->params)
            if (name == known)
                given[name] = value;
    const quant::Params params = quant::with_defaults(*d, given);
    const bool layered = d->key == "selmora_core";
    const quant::CoreColumns core = layered ? quant::core_columns(s) : quant::CoreColumns{};
    const quant::Signals sig = quant::strategy_signals(*d, s, params, layered ? &core : nullptr);
    if (i < sig.warmup) {
        out.skip = "Warming up: " + std::to_string(s.size()) + " daily bars, " +
                   std::to_string(sig.warmup + 1) + " needed.";
        return out;
    }

    out.volatility_ann = volatility_21d(s, i);
    out.inputs = {{"close", s.c[i]}, {"strategy", d->key}, {"params", params}};
    if (out.volatility_ann)
        out.inputs["volatility_21d"] = *out.volatility_ann;
    if (std::isfinite(sig.stop_distance[i]) && sig.stop_distance[i] > 0)
        out.stop = s.c[i] - sig.stop_distance[i];

    if (layered) {
        if (const auto analysis = quant::core_analysis(s, core, i, params)) {
            out.inputs["reasoning"] = *analysis;
            for (const quant::CoreLayer& layer : analysis->layers)
                out.steps.push_back({layer.layer + (layer.passed ? ": passed" : ": failed"), layer.detail});
            // The exit outranks the layers, so it is shown beside them.
            out.steps.push_back({analysis->exit ? "Exit rule: met" : "Exit rule: not met",
                                 "close " + price_text(s.c[i]) + (analysis->exit ? " below" : " at or above") +
                                     " the 50-day average of " + price_text(core.sma50[i])});
        }
    }

    if (!holding && sig.entry[i] && param_on(strategy, "market_filter")) {
        // Only buy while the whole market rises: SPY closed above its 200-day average that day.
        const auto spy = m_market.daily_bars("SPY", day_end, day - 400);
        std::optional<double> average;
        if (spy && spy->size() >= 200 && spy->back().day == day) {
            double sum = 0;
            for (std::size_t k = spy->size() - 200; k < spy->size(); ++k)
                sum += (*spy)[k].c;
            average = sum / 200;
        }
        if (!average || !(spy->back().c > *average)) {
            out.skip = average
                           ? "Market filter: SPY closed at " + price_text(spy->back().c) +
                                 ", below its 200-day average of " + price_text(*average) + "; no new buys."
                           : "Market filter: no 200-day average of SPY for " + market::format_date(day) + ".";
            return out;
        }
    }
    if (!holding && sig.entry[i]) {
        out.action = SignalAction::enter;
        out.reason = "entry signal";
        out.steps.insert(out.steps.begin(),
                         {d->title, "Entry rule met at the close of " + market::format_date(day) + ": " +
                                        d->entry_rule + "."});
        if (out.stop)
            out.steps.push_back({"Stop", "A protective stop at " + price_text(*out.stop) + ", " +
                                             price_text(sig.stop_distance[i]) + " below the close of " +
                                             price_text(s.c[i]) + "."});
    } else if (holding && sig.exit[i]) {
        out.action = SignalAction::exit;
        out.reason = "exit rule: " + lower_first(signal_exit_rule(*d));
        out.inputs["exit_rule"] = signal_exit_rule(*d);
        out.steps.insert(out.steps.begin(),
                         {d->title, "Exit rule met at the close of " + market::format_date(day) + ": " +
                                        signal_exit_rule(*d) + ". (The protective stop was not hit.)"});
    }
    return out;
}

} // namespace selmora::demo::bot
