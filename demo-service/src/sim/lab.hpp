#pragma once
// The Sim Lab: a strategy of the research engine trades a made-up market with play money, through
// the engine's own backtester, and the outcome is written up for an operator. Plain functions of a
// parsed request; the same request always gives the same answer.
#include "common/area_error.hpp"
#include "quant/backtest.hpp"
#include "sim/market.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace selmora::demo::sim {

struct SimRequest {
    std::string strategy = "selmora_core";
    double capital = 3500000;
    int n_stocks = 12;
    int years = 4;
    std::uint64_t seed = 7;
    double risk_pct = 1;
    std::string style = "take_profits"; // or "let_run"
    bool park_idle = true;
    bool market_filter = false;
    std::optional<std::string> symbol; // the chart request's stock
};

// The bounds the service holds a run to.
inline constexpr int min_stocks = 4, max_stocks = 30;
inline constexpr int min_years = 2, max_years = 10;
inline constexpr double min_capital = 10000, max_capital = 1e12;
inline constexpr double max_seed = 9007199254740991; // 2^53 − 1: every whole number up to it is exact
inline constexpr double min_risk_pct = 0.1, max_risk_pct = 5;
// Trades an answer lists at most (the latest); `trade_count` tells how many there were.
inline constexpr std::size_t max_listed_trades = 200;
// How the "take profits" style sells: a target this many ATR 14 above the entry, and a time limit.
inline constexpr double profit_target_atr = 2;
inline constexpr int take_profits_max_bars = 40;

// The body of POST /sim/run (and, with `symbol`, /sim/chart): missing fields take the initial
// values above; anything out of bounds or of the wrong kind is a 422 naming every field at fault.
Result<SimRequest> parse_sim_request(const nlohmann::json& body, bool with_symbol);

struct SimRun {
    InventedMarket market;
    quant::BacktestRun run;
    std::vector<quant::BacktestTrade> trades; // every closed trade, reasons in the Sim Lab's words
};

// Makes the market and lets the strategy trade its window.
SimRun simulate(const SimRequest& request);
// Lets the strategy trade the window of a given market (the request's market fields are not read).
SimRun trade(const SimRequest& request, InventedMarket market);

// The SimRunResult document: results, review, curves, stocks and the latest trades.
nlohmann::json run_document(const SimRequest& request, const SimRun& sim);
// {"rows": ChartRow…, "trades": that stock's closed trades}, or not_found for a symbol that is not
// in this market.
Result<nlohmann::json> chart_document(const SimRequest& request, const SimRun& sim);

} // namespace selmora::demo::sim
