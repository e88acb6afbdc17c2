#pragma once
// The seven built-in daily strategies: their descriptors and parameter ranges, and the causal
// entry / exit / stop columns each one produces on a series. Also the layered decision of the
// Selmora Core model on one bar.
#include "quant/indicators.hpp"
#include "quant/model.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace selmora::demo::quant {

struct StrategyDescriptor {
    std::string key;
    std::string title;
    std::string family;
    std::string description;
    std::string entry_rule, exit_rule;
    std::vector<std::string> risk;
    std::vector<std::string> data;
    int warmup_bars = 0;
    std::vector<std::pair<std::string, ParamSpec>> params; // in display order
};
void to_json(nlohmann::json& j, const StrategyDescriptor& d);

// In list order, `selmora_core` first.
const std::vector<StrategyDescriptor>& strategies();
const StrategyDescriptor* find_strategy(std::string_view key);
// The defaults overlaid with `given` (names already checked against the descriptor).
Params with_defaults(const StrategyDescriptor& d, const Params& given);

// What is wrong with a set of parameters for `d`, naming the parameter: an unknown name, a
// value outside [min, max] or not finite, a fraction for a whole-number parameter, or a pair
// that contradicts itself (a fast average not below the slow one, a reversion whose exit level
// would already hold at its entry).
struct ParamIssue {
    std::string name;
    std::string message;
};
std::optional<ParamIssue> param_issue(const StrategyDescriptor& d, const Params& given);
// Whether `given` sets any parameter to other than its default.
bool customizes(const StrategyDescriptor& d, const Params& given);
// The small built-in grid walk-forward tries, every set complete.
std::vector<Params> parameter_grid(const StrategyDescriptor& d);

// Per-bar decisions made at a bar's close. entry/exit say what to do at the next open;
// stop_distance is how far below an entry the protective stop goes (NaN while warming up).
struct Signals {
    std::vector<std::uint8_t> entry, exit;
    Column stop_distance;
    std::size_t warmup = 0; // bars before the first usable decision
};

// The indicator columns the Selmora Core layers read, computed once per series so that a
// parameter grid only re-thresholds them.
struct CoreColumns {
    Column sma50, sma200, rsi14, atr14, vwap20, vol_pct;
    std::map<int, Column> momentum; // by lookback
};
CoreColumns core_columns(const Series& s);

Signals strategy_signals(const StrategyDescriptor& d, const Series& s, const Params& params,
                         const CoreColumns* core = nullptr);

struct CoreLayer {
    std::string layer;
    bool passed = false;
    std::string detail;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(CoreLayer, layer, passed, detail)

struct CoreFactor {
    Num value;
    double weight = 0;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(CoreFactor, value, weight)

struct CoreAnalysis {
    bool entry = false;
    bool exit = false;
    std::vector<CoreLayer> layers;
    std::vector<std::pair<std::string, CoreFactor>> factors; // fixed order, names sort in that order
};
void to_json(nlohmann::json& j, const CoreAnalysis& a);

// Bars the Selmora Core model needs before its first decision.
inline constexpr int core_warmup_bars = 275;
// The layered decision at bar `i` (none while warming up).
std::optional<CoreAnalysis> core_analysis(const Series& s, const CoreColumns& k, std::size_t i,
                                          const Params& params);

} // namespace selmora::demo::quant
