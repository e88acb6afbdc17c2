/*
 * Runs the trading simulation on an invented market and turns the outcome into the JSON documents
 * clients see. `parse_sim_request` checks a request body field by field, and fields left out keep
 * the `SimRequest` defaults. `simulate` builds the market from the seed, stock count and years and
 * hands it to `trade`. `trade` prepares per-stock signals and optional profit targets, sets up the
 * backtest and renames exit reasons. The returned `SimRun` carries the market too, so
 * `run_document` (curves, per-stock results and a review in words) and `chart_document` (one
 * stock's bars, indicators and trades) can be built from it later, both starting at the first
 * traded bar.
 */
#include "sim/lab.hpp"

#include "common/fields.hpp"
#include "quant/analysis.hpp"
#include "quant/strategies.hpp"
#include "quant/wording.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <type_traits>

namespace selmora::demo::sim {
namespace {

// `%g` gives the short form used in messages: 5 prints "5" and 0.5 prints "0.5".
std::string number_text(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}

// "$1,234,567" (whole dollars; a minus sign before the dollar sign).
std::string money(double value) {
    // Rounds the magnitude to whole dollars first. 1234567.4 gives digits "1234567", and commas go
    // before positions 1 and 4, where the count of remaining digits is a multiple of 3:
    // "$1,234,567". A value such as -0.4 rounds to 0 and prints "$0" with no minus sign.
    const auto whole = static_cast<long long>(std::llround(std::abs(value)));
    std::string digits = std::to_string(whole), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return (value < 0 && whole != 0 ? "-$" : "$") + out;
}

// The sign is always shown: 0.123 prints "+12.3%" and -0.05 prints "-5.0%".
std::string signed_percent(double fraction) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%+.1f%%", fraction * 100);
    return buffer;
}

std::string percent(double fraction, int decimals) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.*f%%", decimals, fraction * 100);
    return buffer;
}

// Reads a whole number within bounds into `into`, or notes what is wrong with it.
void whole_number(FieldReader& in, const char* name, double low, double high, auto& into) {
    // When the reader yields no value, `into` keeps its default. A fraction such as 2.5 is refused
    // before the range is checked, and a valid value is converted to the exact type of `into`.
    const auto value = in.number(name, false);
    if (!value)
        return;
    if (*value != std::floor(*value))
        in.add(name, std::string(name) + " must be a whole number.", "int_type");
    else if (*value < low || *value > high)
        in.add(name, std::string(name) + " must be between " + number_text(low) + " and " + number_text(high) + ".",
               "range_error");
    else
        into = static_cast<std::remove_reference_t<decltype(into)>>(*value);
}

// The engine's "exit signal" becomes "signal", the key `exits_sentence` looks up and the word
// clients see; every other reason passes through unchanged.
std::string sim_reason(const std::string& engine_reason) {
    return engine_reason == "exit signal" ? "signal" : engine_reason;
}

// Closing sells by reason, in the words the review uses.
std::string exits_sentence(const std::vector<quant::BacktestTrade>& trades) {
    // Only the four listed reasons are worded, always in this order, and any other reason is
    // counted but not mentioned. Example: 3 "target" and 1 "stop" give "How it sold: 3 at the
    // profit target, 1 at the stop loss." With no worded exits the result is empty.
    std::map<std::string, int> by;
    for (const auto& t : trades)
        ++by[t.reason];
    const std::pair<const char*, const char*> words[] = {
        {"target", "at the profit target"}, {"stop", "at the stop loss"}, {"signal", "by the exit rule"},
        {"time", "at the time limit"}};
    std::string out;
    for (const auto& [reason, text] : words)
        if (by[reason] > 0)
            out += (out.empty() ? "" : ", ") + std::to_string(by[reason]) + " " + text;
    return out.empty() ? "" : "How it sold: " + out + ".";
}

} // namespace

// Problems are collected rather than returned at the first one, so one reply lists every bad
// field. The negated range tests also turn away NaN. `symbol` is read only for the chart request,
// when `with_symbol` is set.
Result<SimRequest> parse_sim_request(const nlohmann::json& body, bool with_symbol) {
    FieldReader in(body);
    SimRequest r;
    if (auto strategy = in.optional_text("strategy")) {
        if (!quant::find_strategy(*strategy))
            in.add("strategy", "Unknown strategy: " + *strategy + ".");
        else
            r.strategy = *strategy;
    }
    if (auto capital = in.number("capital", false)) {
        if (!(*capital >= min_capital && *capital <= max_capital))
            in.add("capital", "capital must be at least " + money(min_capital) + " and at most " +
                                  money(max_capital) + ".",
                   "range_error");
        else
            r.capital = *capital;
    }
    whole_number(in, "n_stocks", min_stocks, max_stocks, r.n_stocks);
    whole_number(in, "years", min_years, max_years, r.years);
    whole_number(in, "seed", 1, max_seed, r.seed);
    if (auto risk = in.number("risk_pct", false)) {
        if (!(*risk >= min_risk_pct && *risk <= max_risk_pct))
            in.add("risk_pct", "risk_pct must be between " + number_text(min_risk_pct) + " and " +
                                   number_text(max_risk_pct) + " (percent of the account).",
                   "range_error");
        else
            r.risk_pct = *risk;
    }
    if (auto style = in.optional_text("style")) {
        if (*style != "take_profits" && *style != "let_run")
            in.add("style", "style must be take_profits or let_run.");
        else
            r.style = *style;
    }
    if (auto park = in.boolean("park_idle", false))
        r.park_idle = *park;
    if (auto filter = in.boolean("market_filter", false))
        r.market_filter = *filter;
    if (with_symbol)
        r.symbol = in.text("symbol");
    if (!in.ok())
        return in.error();
    return r;
}

// The market is built from the seed, the stock count and the years, and then traded with the same
// request.
SimRun simulate(const SimRequest& request) {
    return trade(request, generate_market(request.seed, request.n_stocks, request.years));
}

// `request.strategy` must name a known strategy, since the lookup is dereferenced without a check;
// `parse_sim_request` accepts only known names. The strategy runs with its default parameters
// only.
SimRun trade(const SimRequest& request, InventedMarket market) {
    SimRun sim;
    sim.market = std::move(market);
    const InventedMarket& m = sim.market;
    const quant::StrategyDescriptor& d = *quant::find_strategy(request.strategy);
    const quant::Params params = quant::with_defaults(d, {});

    // "Only buy while the market is rising": the index closed above its 50-day average that day.
    std::vector<std::uint8_t> rising;
    // `rising` stays empty when the filter is off, so the entry-masking loop below does nothing
    // then. Day i of the index is paired with bar i of each stock.
    if (request.market_filter) {
        const quant::Column trend = quant::sma(m.index.c, 50);
        rising.resize(m.index.size());
        for (std::size_t i = 0; i < rising.size(); ++i)
            rising[i] = m.index.c[i] > trend[i] ? 1 : 0; // NaN while warming up compares false
    }
    const bool take_profits = request.style == "take_profits";
    std::vector<quant::Signals> signals;
    std::vector<quant::Column> targets;
    signals.reserve(m.stocks.size());
    targets.reserve(m.stocks.size());
    for (const InventedStock& stock : m.stocks) {
        quant::Signals s = quant::strategy_signals(d, stock.bars, params);
        for (std::size_t i = 0; i < rising.size() && i < s.entry.size(); ++i)
            s.entry[i] = s.entry[i] && rising[i];
        signals.push_back(std::move(s));
        quant::Column target;
        // The profit target on each bar is the 14-bar Wilder ATR times `profit_target_atr`. For
        // "let_run" the column stays empty and no target pointer is passed; that style uses the
        // trailing stop instead.
        if (take_profits) {
            target = quant::atr_wilder(stock.bars.h, stock.bars.l, stock.bars.c, 14);
            for (double& v : target)
                v *= profit_target_atr;
        }
        targets.push_back(std::move(target));
    }
    // Pointers into `signals` and `targets` are taken only after both vectors are fully filled, so
    // later growth cannot leave them dangling.
    std::vector<quant::SymbolInput> inputs;
    for (std::size_t k = 0; k < m.stocks.size(); ++k)
        inputs.push_back({&m.stocks[k].bars, &signals[k], take_profits ? &targets[k] : nullptr});

    quant::BacktestSettings settings;
    settings.initial_capital = request.capital;
    settings.risk_per_trade_pct = request.risk_pct;
    settings.from = m.first_traded_day;
    settings.trailing_stop = !take_profits;
    settings.max_bars_held = take_profits ? take_profits_max_bars : 0;
    // Positions still open at the end are not sold; they come back in `open_positions`, which
    // `run_document` values at the last close.
    settings.close_at_end = false;
    settings.idle_fund = request.park_idle ? &m.index : nullptr;
    sim.run = quant::simulate(inputs, nullptr, settings);
    // The trades are copied out of the result so the renamed reasons do not change `sim.run`.
    sim.trades = sim.run.result.trades;
    for (auto& t : sim.trades)
        t.reason = sim_reason(t.reason);
    return sim;
}

// Everything is measured from `first_traded_bar`. The market curve scales the capital by the
// index's move since then: with capital 10000 and an index going from 100 to 120, the curve ends
// at 12000.
nlohmann::json run_document(const SimRequest& request, const SimRun& sim) {
    const InventedMarket& m = sim.market;
    const quant::BacktestResult& r = sim.run.result;
    const quant::Metrics& metrics = r.metrics;
    const std::size_t base = m.first_traded_bar;
    const double base_index = m.index.c[base];

    nlohmann::json market_curve = nlohmann::json::array();
    for (std::size_t t = base; t < m.index.size(); ++t)
        market_curve.push_back(
            quant::EquityPoint{market::format_date(m.index.day[t]), request.capital * m.index.c[t] / base_index});
    const double market_return = m.index.c.back() / base_index - 1;

    // Each stock's outcome: closed trades, and the position still held valued at the last close.
    struct Outcome {
        int trades = 0, wins = 0;
        bool open = false;
        double pnl = 0;
    };
    std::map<std::string, Outcome> outcome;
    for (const auto& t : sim.trades) {
        Outcome& o = outcome[t.symbol];
        ++o.trades;
        o.wins += t.pnl > 0;
        o.pnl += t.pnl;
    }
    for (const quant::OpenPosition& p : sim.run.open_positions) {
        const quant::Series& s = m.stocks[p.input].bars;
        Outcome& o = outcome[s.symbol];
        o.open = true;
        // An open position adds its unrealized gain: the last close times the quantity, minus its
        // cost basis.
        o.pnl += s.c.back() * static_cast<double>(p.qty) - p.cost_basis;
    }
    nlohmann::json stocks = nlohmann::json::array();
    const InventedStock* best = nullptr;
    const InventedStock* worst = nullptr;
    for (const InventedStock& stock : m.stocks) {
        // `operator[]` gives stocks never traded a zeroed outcome, so every stock gets a row.
        const Outcome& o = outcome[stock.symbol];
        stocks.push_back({{"symbol", stock.symbol},
                          {"name", stock.name},
                          {"personality", stock.personality},
                          {"description", stock.description},
                          {"stock_return", stock.bars.c.back() / stock.bars.c[base] - 1},
                          {"trades", o.trades},
                          {"open", o.open},
                          {"wins", o.wins},
                          {"bot_pnl", o.pnl}});
        // Only stocks the bot traded or still holds compete for best and worst. The strict
        // comparisons let the first stock in market order win a tie.
        if (o.trades > 0 || o.open) {
            if (!best || o.pnl > outcome[best->symbol].pnl)
                best = &stock;
            if (!worst || o.pnl < outcome[worst->symbol].pnl)
                worst = &stock;
        }
    }

    // The review: the headline first, then what explains it.
    std::vector<std::string> review;
    // The ending value comes from the total return, so it includes the open positions valued at
    // the last close.
    const double ending = request.capital * (1 + metrics.total_return);
    const bool beat = metrics.total_return > market_return;
    review.push_back(std::string(beat ? "The bot beat" : "The bot trailed") + " the whole fake market: " +
                     money(request.capital) + " became " + money(ending) + " (" +
                     signed_percent(metrics.total_return) + ", against " + signed_percent(market_return) +
                     " for owning every fake stock).");
    if (sim.trades.empty()) {
        review.push_back("It closed no trades: the strategy's entry rules never lined up long enough on this market.");
    } else {
        std::string line = "It closed " + std::to_string(sim.trades.size()) + " trades and won " +
                           percent(metrics.win_rate, 0) + " of them";
        // A missing profit factor is worded as a run with no losing trade.
        if (metrics.profit_factor)
            line += "; the winners made " + quant::fixed(*metrics.profit_factor, 2) + " times what the losers cost.";
        else
            line += ", with no losing trade.";
        review.push_back(line);
        if (auto exits = exits_sentence(sim.trades); !exits.empty())
            review.push_back(std::move(exits));
    }
    // The drawdown is a negative fraction, and the sentence is left out when there was none.
    if (metrics.max_drawdown < 0)
        review.push_back("Its worst drop was " + percent(metrics.max_drawdown, 1) + " from a high, with " +
                         std::to_string(metrics.max_drawdown_days) + " trading days below that high.");
    // The best stock is named only if it made money, and the worst only if it lost money.
    if (best && outcome[best->symbol].pnl > 0)
        review.push_back("It made the most on " + best->symbol + " (" + best->personality + "): " +
                         money(outcome[best->symbol].pnl) + ".");
    if (worst && outcome[worst->symbol].pnl < 0)
        review.push_back("It lost the most on " + worst->symbol + " (" + worst->personality + "): " +
                         money(outcome[worst->symbol].pnl) + ".");
    if (!sim.run.open_positions.empty())
        review.push_back("Still holding " + std::to_string(sim.run.open_positions.size()) +
                         (sim.run.open_positions.size() == 1 ? " stock" : " stocks") +
                         " at the end; the ending value counts them at the last close.");
    review.push_back(request.park_idle
                         ? "Money not in a trade sat in the fake market's index fund, so it moved with the market."
                         : "Money not in a trade sat in cash and earned nothing.");
    if (request.market_filter)
        review.push_back("It bought only while the fake market closed above its 50-day average.");

    // Only the last `max_listed_trades` trades in the order of `sim.trades` are listed;
    // `trade_count` still gives the full number.
    const std::size_t listed = std::min(sim.trades.size(), max_listed_trades);
    nlohmann::json trades = nlohmann::json::array();
    for (auto it = sim.trades.end() - static_cast<std::ptrdiff_t>(listed); it != sim.trades.end(); ++it)
        trades.push_back(*it);

    return nlohmann::json{
        {"seed", request.seed},
        {"capital", request.capital},
        {"metrics",
         {{"total_return", metrics.total_return},
          {"win_rate", metrics.win_rate},
          {"profit_factor", metrics.profit_factor},
          {"max_drawdown", metrics.max_drawdown},
          {"max_drawdown_days", metrics.max_drawdown_days},
          {"sharpe", metrics.sharpe}}},
        {"market_return", market_return},
        {"trade_count", sim.trades.size()},
        {"window", r.window},
        {"review", review},
        {"equity_curve", r.equity_curve},
        {"market_curve", std::move(market_curve)},
        {"stocks", std::move(stocks)},
        {"trades", std::move(trades)},
    };
}

// A missing symbol is looked up as "", which no stock is expected to match, so it gets the
// not-found error.
Result<nlohmann::json> chart_document(const SimRequest& request, const SimRun& sim) {
    const std::string wanted = request.symbol.value_or("");
    const auto& stocks = sim.market.stocks;
    const auto it = std::find_if(stocks.begin(), stocks.end(), [&](const InventedStock& s) { return s.symbol == wanted; });
    if (it == stocks.end())
        return area_error(ErrorKind::not_found,
                          "Market " + std::to_string(request.seed) + " has no made-up stock " + wanted + ".");
    const quant::Series& s = it->bars;
    // The indicators see the warm-up too, so the averages are drawn from the window's first day.
    const quant::Column sma20 = quant::sma(s.c, 20), sma50 = quant::sma(s.c, 50), sma200 = quant::sma(s.c, 200);
    const quant::Bollinger bb = quant::bollinger(s.c, 20, 2);
    const quant::Column rsi = quant::rsi_wilder(s.c, 14);
    const quant::Macd macd = quant::macd(s.c, 12, 26, 9);
    nlohmann::json rows = nlohmann::json::array();
    // Rows start at the first traded bar, but the indicators were computed over the whole series,
    // so the averages already have values on the first row shown.
    for (std::size_t i = sim.market.first_traded_bar; i < s.size(); ++i)
        rows.push_back(quant::ChartRow{market::format_date(s.day[i]), s.o[i], s.h[i], s.l[i], s.c[i], s.v[i],
                                       quant::num(sma20[i]), quant::num(sma50[i]), quant::num(sma200[i]),
                                       quant::num(bb.upper[i]), quant::num(bb.lower[i]), quant::num(rsi[i]),
                                       quant::num(macd.macd[i]), quant::num(macd.signal[i])});
    // Unlike `run_document`, the chart lists every trade of this stock, with no count limit.
    nlohmann::json trades = nlohmann::json::array();
    for (const auto& t : sim.trades)
        if (t.symbol == wanted)
            trades.push_back(t);
    return nlohmann::json{{"rows", std::move(rows)}, {"trades", std::move(trades)}};
}

} // namespace selmora::demo::sim
