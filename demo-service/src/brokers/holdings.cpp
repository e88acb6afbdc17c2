/*
 * Values holdings on the simulated market and turns them into the JSON of the portfolio and risk
 * endpoints. value_account merges an opening account with the bot's ledger into one line per
 * symbol, each priced through priced(), and portfolio_json renders that result. practice_portfolio
 * prices the ledger's positions one by one and summarizes its closed trades. portfolio_risk takes
 * positions from any accounts, fetches each symbol's closes through closes(), and measures their
 * weighted daily returns against the SPY benchmark. Nothing is kept between calls: each function
 * reads the market at `now` and builds a fresh value.
 */
#include "brokers/holdings.hpp"

#include "market/calendar.hpp"
#include "market/market.hpp"
#include "quant/statistics.hpp"

#include <algorithm>
#include <cmath>
#include <map>

namespace selmora::demo::brokers {
namespace {

// One year of daily returns, and a little room for holidays.
constexpr std::size_t risk_window = 252;
// With fewer common days than this plus one (one more close than there are returns),
// portfolio_risk answers with a note instead of figures.
constexpr std::size_t min_risk_days = 30;

// Price and previous close both start at `last_mark`, so a symbol the market does not quote at
// `now` keeps its last known price, is marked not live, and adds zero day P&L; a quote replaces
// both prices.
ValuedPosition priced(std::string symbol, long long qty, double avg_price, double last_mark,
                      const market::Market& market, TimePoint now) {
    ValuedPosition p{std::move(symbol), qty, avg_price, last_mark, last_mark, false};
    if (const auto quote = market.quote(p.symbol, now)) {
        p.price = quote->price;
        p.prev_close = quote->prev_close;
        p.price_is_live = true;
    }
    return p;
}

// The symbol's closes by day over the last `risk_window` + 1 sessions.
std::map<market::DayNumber, double> closes(const market::Market& market, const std::string& symbol, TimePoint now) {
    // Whole days since the epoch serve as today's day number; bars are asked for from 380 calendar
    // days back, which is more than the window needs in sessions.
    const auto today = static_cast<market::DayNumber>(
        std::chrono::duration_cast<std::chrono::days>(now.time_since_epoch()).count());
    std::map<market::DayNumber, double> out;
    const auto bars = market.daily_bars(symbol, now, today - 380);
    if (!bars)
        return out;
    // Keeps only the newest risk_window + 1 bars (253 closes give 252 returns); with fewer bars
    // all are kept. With no bars the map is empty, and the caller's intersection of days then
    // comes out empty.
    const std::size_t skip = bars->size() > risk_window + 1 ? bars->size() - risk_window - 1 : 0;
    for (std::size_t i = skip; i < bars->size(); ++i)
        out[(*bars)[i].day] = (*bars)[i].c;
    return out;
}

} // namespace

// Merges the opening holdings and the bot's positions by symbol: quantities add, cost adds qty ×
// avg so the merged average is weighted, and the mark is whichever entry came last. Cash moves
// only by what the bot gained or spent against its starting cash. Example: 10 at 100 opening plus
// 10 at 120 from the bot gives 20 at 110.
AccountValue value_account(const SimulatedAccount& opening, const bot::PracticeLedger* bot,
                           const market::Market& market, TimePoint now) {
    struct Lot {
        long long qty = 0;
        double cost = 0;
        double last_mark = 0;
    };
    std::map<std::string, Lot> lots; // by symbol, in a stable order
    auto add = [&lots](const std::string& symbol, long long qty, double avg, double mark) {
        Lot& lot = lots[symbol];
        lot.qty += qty;
        lot.cost += static_cast<double>(qty) * avg;
        lot.last_mark = mark;
    };
    AccountValue out;
    out.cash = opening.cash;
    for (const Holding& h : opening.holdings)
        add(h.symbol, h.qty, h.avg_price, h.avg_price);
    if (bot) {
        out.cash += bot->cash() - bot->starting_cash();
        // A bot position with no last price yet (zero or less) is marked at its average price.
        for (const bot::Position& p : bot->positions())
            add(p.symbol, p.qty, p.avg_price, p.last_price > 0 ? p.last_price : p.avg_price);
    }
    out.equity = out.cash;
    for (const auto& [symbol, lot] : lots) {
        // Symbols whose merged quantity is zero or short are left out of both the positions and
        // the equity.
        if (lot.qty <= 0)
            continue;
        ValuedPosition p = priced(symbol, lot.qty, lot.cost / static_cast<double>(lot.qty), lot.last_mark, market, now);
        out.equity += p.value();
        // Day P&L is qty × (price − previous close), which is zero for a symbol without a live
        // quote (see priced()).
        out.day_pnl += static_cast<double>(p.qty) * (p.price - p.prev_close);
        out.positions.push_back(std::move(p));
    }
    return out;
}

// Each line's day P&L is computed the same way value_account sums it, so the lines add up to the
// account's day_pnl.
nlohmann::json portfolio_json(const AccountValue& account) {
    auto positions = nlohmann::json::array();
    for (const ValuedPosition& p : account.positions)
        positions.push_back({{"symbol", p.symbol},
                             {"qty", p.qty},
                             {"avg_price", p.avg_price},
                             {"price", p.price},
                             {"value", p.value()},
                             {"day_pnl", static_cast<double>(p.qty) * (p.price - p.prev_close)}});
    return nlohmann::json{{"account", {{"equity", account.equity}, {"day_pnl", account.day_pnl}, {"cash", account.cash}}},
                          {"positions", std::move(positions)}};
}

// Equity is ledger cash plus each position at its current price; unrealized gain is measured
// against each position's average price. Example: 10 shares bought at 50 and now at 55 give 50
// unrealized and an unrealized_pct of 0.1.
nlohmann::json practice_portfolio(const bot::PracticeLedger& ledger, const market::Market& market, TimePoint now,
                                  const std::function<std::string(std::optional<bot::Id>)>& strategy_name) {
    // The practice account's positions keep the day they were opened, so they are listed one by one.
    auto positions = nlohmann::json::array();
    double unrealized = 0;
    double equity = ledger.cash();
    for (const bot::Position& held : ledger.positions()) {
        const ValuedPosition p = priced(held.symbol, held.qty, held.avg_price,
                                        held.last_price > 0 ? held.last_price : held.avg_price, market, now);
        const double gain = static_cast<double>(p.qty) * (p.price - p.avg_price);
        unrealized += gain;
        equity += p.value();
        positions.push_back({{"symbol", p.symbol},
                             {"qty", p.qty},
                             {"avg_price", p.avg_price},
                             {"price", p.price},
                             {"price_is_live", p.price_is_live},
                             {"value", p.value()},
                             {"unrealized", gain},
                             {"unrealized_pct", p.avg_price > 0 ? p.price / p.avg_price - 1 : 0.0},
                             {"opened_day", market::format_date(held.opened_day)}});
    }
    auto closed = nlohmann::json::array();
    double realized = 0, gross_win = 0, gross_loss = 0, sum_ret = 0;
    double best = 0, worst = 0;
    int wins = 0;
    for (const bot::ClosedTrade& t : ledger.trades()) {
        realized += t.pnl;
        sum_ret += t.ret;
        // Best and worst are seeded from the first trade, so with no trades both stay 0, and
        // otherwise they are the actual extremes instead of being held at 0.
        if (closed.empty()) {
            best = t.ret;
            worst = t.ret;
        }
        best = std::max(best, t.ret);
        worst = std::min(worst, t.ret);
        // A trade with zero P&L counts against the win rate but adds nothing to gross loss.
        if (t.pnl > 0) {
            ++wins;
            gross_win += t.pnl;
        } else {
            gross_loss -= t.pnl;
        }
        // Trades carry days only, so each entry and exit time is written as that date at 14:30
        // UTC.
        closed.push_back({{"symbol", t.symbol},
                          {"strategy", strategy_name(t.strategy_id)},
                          {"entry_t", market::format_date(t.opened_day) + "T14:30:00Z"},
                          {"exit_t", market::format_date(t.closed_day) + "T14:30:00Z"},
                          {"qty", t.qty},
                          {"entry_px", t.entry_price},
                          {"exit_px", t.exit_price},
                          {"pnl", t.pnl},
                          {"ret", t.ret}});
    }
    // profit_factor is null when nothing was lost, and total_return is 0 when the starting cash is
    // not positive.
    const auto trades = static_cast<double>(closed.size());
    const double start = ledger.starting_cash();
    return nlohmann::json{
        {"equity", equity},
        {"cash", ledger.cash()},
        {"start_cash", start},
        {"unrealized_pnl", unrealized},
        {"realized_pnl", realized},
        {"total_return", start > 0 ? equity / start - 1 : 0.0},
        {"positions", std::move(positions)},
        {"closed_positions", std::move(closed)},
        {"closed_stats",
         {{"trades", static_cast<long long>(trades)},
          {"win_rate", trades > 0 ? wins / trades : 0.0},
          {"profit_factor", gross_loss > 0 ? nlohmann::json(gross_win / gross_loss) : nlohmann::json()},
          {"avg_return", trades > 0 ? sum_ret / trades : 0.0},
          {"best", best},
          {"worst", worst}}},
    };
}

// Positions in the same symbol from several accounts are summed into one weight, value over total
// invested; positions with no quantity or no price are ignored.
nlohmann::json portfolio_risk(const std::vector<ValuedPosition>& positions, double equity,
                              const market::Market& market, TimePoint now) {
    std::map<std::string, double> held; // value by symbol, across accounts
    double invested = 0;
    for (const ValuedPosition& p : positions)
        if (p.qty > 0 && p.price > 0) {
            held[p.symbol] += p.value();
            invested += p.value();
        }
    if (held.empty() || invested <= 0)
        return {{"note", "Nothing is held right now, so there is no risk to measure."}};

    // Days on which every holding and the benchmark closed.
    std::vector<std::map<market::DayNumber, double>> series;
    std::vector<double> weights;
    // series[i] and weights[i] follow the map's symbol order, which the concentration loop below
    // relies on to pair weights with symbols.
    for (const auto& [symbol, value] : held) {
        series.push_back(closes(market, symbol, now));
        weights.push_back(value / invested);
    }
    const auto benchmark = closes(market, "SPY", now);
    std::vector<market::DayNumber> days;
    // Only days on which SPY and every held symbol have a close are used, so one symbol with short
    // history shortens the whole window.
    for (const auto& [day, close] : benchmark)
        if (std::all_of(series.begin(), series.end(), [day](const auto& s) { return s.count(day) > 0; }))
            days.push_back(day);
    if (days.size() < min_risk_days + 1)
        return {{"note", "Not enough price history for these holdings yet."}};

    quant::Column portfolio, spy;
    // Each day's portfolio return is the weighted sum of every holding's simple return since the
    // previous common day, using fixed weights from today's values.
    for (std::size_t t = 1; t < days.size(); ++t) {
        double r = 0;
        for (std::size_t i = 0; i < series.size(); ++i)
            r += weights[i] * (series[i].at(days[t]) / series[i].at(days[t - 1]) - 1);
        portfolio.push_back(r);
        spy.push_back(benchmark.at(days[t]) / benchmark.at(days[t - 1]) - 1);
    }
    const double mu = quant::mean(portfolio);
    const double sd = quant::sample_sd(portfolio);
    // Parametric 1-day VaR at 95% from a normal fit, reported as a positive loss fraction; e.g. a
    // mean of 0.0005 and an sd of 0.01, with the 5% quantile near −1.645, give about 0.016, which
    // var95_1d_usd then scales by the invested value.
    const double var95 = -(mu + quant::normal_quantile(0.05) * sd);
    // Historical CVaR averages every return at or below the empirical 5% cut, so ties at the cut
    // are all included.
    const double cut = quant::quantile(portfolio, 0.05);
    double tail_sum = 0;
    int tail_count = 0;
    for (double r : portfolio)
        if (r <= cut) {
            tail_sum += r;
            ++tail_count;
        }
    double sum_sq = 0, largest_weight = 0;
    std::string largest;
    std::size_t i = 0;
    // The sum of squared weights is the Herfindahl index, and its inverse is the effective number
    // of positions; e.g. weights 0.5 and 0.5 give 2. On a tie for largest weight, the first symbol
    // in map order keeps the title.
    for (const auto& [symbol, value] : held) {
        sum_sq += weights[i] * weights[i];
        if (weights[i] > largest_weight) {
            largest_weight = weights[i];
            largest = symbol;
        }
        ++i;
    }
    // The daily sd is annualized by √252; invested_fraction compares the measured holdings with
    // the caller's `equity`, which can include cash.
    return nlohmann::json{
        {"vol_annual", sd * std::sqrt(252.0)},
        {"var95_1d_parametric", var95},
        {"var95_1d_usd", var95 * invested},
        {"cvar95_1d_historical", tail_count > 0 ? -tail_sum / tail_count : 0.0},
        {"invested_fraction", equity > 0 ? invested / equity : 0.0},
        {"beta", quant::beta_against(portfolio, spy).beta},
        {"concentration", {{"effective_positions", 1 / sum_sq}, {"largest", largest}, {"largest_weight", largest_weight}}},
        {"days", portfolio.size()},
    };
}

} // namespace selmora::demo::brokers
