#pragma once
// Walk-forward testing: the window split in time order into train (60 %), validation (20 %)
// and test (20 %); the strategy's parameter grid is run on train, the three best sets by train
// Sharpe go to validation, the best there is chosen, and only that set is run on the test
// period, whose bars take no part in the choice.
#include "quant/backtest.hpp"

#include <optional>
#include <string>

namespace selmora::demo::quant {

struct WalkForwardSegments {
    DateWindow train, validation, test;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(WalkForwardSegments, train, validation, test)

struct WalkForwardResult {
    bool ok = true;
    std::string note; // why there is no result
    WalkForwardSegments segments;
    Metrics train_best; // the chosen set on the training period
    Metrics validation;
    Metrics out_of_sample;
    int trials = 0;
    Params chosen_params;
    Num train_validation_rank_correlation;
    double sharpe_degradation_train_to_test = 0;
    std::string method;
    BacktestResult test;
    // Not sent: each grid set's per-day Sharpe on train and validation, in grid order.
    Column train_sharpes, validation_sharpes;
};
void to_json(nlohmann::json& j, const WalkForwardResult& r);

// `series` hold bars through the window's end (`settings.through`); bars before
// `settings.from` are warm-up only.
WalkForwardResult walk_forward(const StrategyDescriptor& d, const std::vector<Series>& series,
                               const Series* benchmark, const BacktestSettings& settings);

// Fewest trading days a walk-forward window must hold.
inline constexpr std::size_t min_walk_forward_days = 150;

} // namespace selmora::demo::quant
