#pragma once
// The research calls over the simulated market, as plain functions of a parsed request: the
// HTTP layer only passes the body or query, the account's plan and the clock.
#include "common/area_error.hpp"
#include "market/market.hpp"
#include "quant/requests.hpp"

#include <nlohmann/json.hpp>

#include <string_view>

namespace selmora::demo::quant {

class Engine {
  public:
    explicit Engine(const market::Market& market) : m_market(market) {}

    // GET …/quant/strategies: {"strategies": [StrategyDescriptor…]}.
    nlohmann::json strategies() const;
    // GET …/quant/analyze/{symbol}: an AnalysisReport.
    Result<nlohmann::json> analyze(std::string_view symbol, bool advanced_included,
                                   market::TimePoint now) const;
    // POST …/quant/backtest: a BacktestResult, or {"ok": false, "note"}.
    Result<nlohmann::json> backtest(const nlohmann::json& body, const PlanLimits& plan,
                                    market::TimePoint now) const;
    // POST …/quant/walk-forward: a WalkForwardResult.
    Result<nlohmann::json> walk_forward(const nlohmann::json& body, const PlanLimits& plan,
                                        market::TimePoint now) const;
    // POST …/quant/compare: {"rows", "benchmark_curve", "note"}.
    Result<nlohmann::json> compare(const nlohmann::json& body, const PlanLimits& plan,
                                   market::TimePoint now) const;
    // POST …/quant/monte-carlo?paths=N: {"monte_carlo", "metrics"}.
    Result<nlohmann::json> monte_carlo(const nlohmann::json& body, long long paths, const PlanLimits& plan,
                                       market::TimePoint now) const;
    // GET …/quant/correlation?symbols=…&range=…: a CorrelationResult.
    Result<nlohmann::json> correlation(std::string_view symbols, std::string_view range,
                                       const PlanLimits& plan, market::TimePoint now) const;

  private:
    const market::Market& m_market;
};

} // namespace selmora::demo::quant
