#pragma once
// The quantitative engine's shared records: a symbol's daily series, and the documents the
// research calls answer (metrics, trades, results), each with its JSON mapping beside it.
// Nothing here knows HTTP or storage.
#include "market/bars.hpp"
#include "market/calendar.hpp"
#include "quant/indicators.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A missing figure is written as null and read back from null.
#ifndef SELMORA_JSON_STD_OPTIONAL
#define SELMORA_JSON_STD_OPTIONAL
namespace nlohmann {
template <class T> struct adl_serializer<std::optional<T>> {
    static void to_json(json& j, const std::optional<T>& value) {
        if (value)
            j = *value;
        else
            j = nullptr;
    }
    static void from_json(const json& j, std::optional<T>& value) {
        if (j.is_null())
            value.reset();
        else
            value = j.get<T>();
    }
};
} // namespace nlohmann
#endif

namespace selmora::demo::quant {

using market::DayNumber;
using Num = std::optional<double>;

inline constexpr double nan = std::numeric_limits<double>::quiet_NaN();
inline constexpr double trading_days_per_year = 252;

// A finite value, or none: indicators mark their warm-up with NaN.
inline Num num(double value) {
    return std::isfinite(value) ? Num(value) : std::nullopt;
}

// One symbol's daily bars as columns, oldest first.
struct Series {
    std::string symbol;
    std::vector<DayNumber> day;
    std::vector<double> o, h, l, c, v;
    std::size_t size() const { return c.size(); }
};
Series make_series(std::string symbol, const std::vector<market::Bar>& bars);
// The bars dated `from` through `through` (inclusive) of a series.
Series slice(const Series& s, DayNumber from, DayNumber through);

struct DateWindow {
    std::string start, end;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(DateWindow, start, end)

struct EquityPoint {
    std::string t;
    double equity = 0;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(EquityPoint, t, equity)

struct DrawdownPoint {
    std::string t;
    double dd = 0;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(DrawdownPoint, t, dd)

struct EdgeVerdict {
    std::string level = "none"; // "evidence", "weak" or "none"
    std::string summary;
    std::vector<std::string> reasons;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(EdgeVerdict, level, summary, reasons)

struct BenchmarkMetrics {
    double total_return = 0;
    double sharpe = 0;
    double max_drawdown = 0;
    Num beta;
    double alpha_annual = 0;
    double information_ratio = 0;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(BenchmarkMetrics, total_return, sharpe, max_drawdown, beta, alpha_annual,
                                   information_ratio)

struct Metrics {
    double total_return = 0;
    double cagr = 0;
    double sharpe = 0;
    double sortino = 0;
    double max_drawdown = 0;
    int max_drawdown_days = 0;
    double win_rate = 0;
    int trades = 0;
    Num profit_factor;
    double avg_trade_return = 0;
    double avg_bars_held = 0;
    double psr = 0;
    double dsr = 0;
    int trials = 1;
    Num costs_paid;
    double exposure_pct = 0;
    std::optional<BenchmarkMetrics> benchmark;
    EdgeVerdict edge_verdict;
    std::map<std::string, int> exits;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Metrics, total_return, cagr, sharpe, sortino, max_drawdown,
                                   max_drawdown_days, win_rate, trades, profit_factor, avg_trade_return,
                                   avg_bars_held, psr, dsr, trials, costs_paid, exposure_pct, benchmark,
                                   edge_verdict, exits)

struct BacktestTrade {
    std::string symbol;
    std::string entry_t, exit_t;
    long long qty = 0;
    double entry_px = 0, exit_px = 0;
    double pnl = 0;
    double ret = 0;
    std::string reason;
    int bars_held = 0; // not sent; feeds avg_bars_held
};
void to_json(nlohmann::json& j, const BacktestTrade& t);

struct DataQuality {
    std::vector<std::string> warnings;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(DataQuality, warnings)

struct BacktestResult {
    std::string title;
    DateWindow window;
    Metrics metrics;
    std::vector<EquityPoint> equity_curve;
    std::optional<std::vector<EquityPoint>> benchmark_curve;
    std::vector<DrawdownPoint> drawdown_curve;
    std::vector<BacktestTrade> trades;
    std::map<std::string, DataQuality> data_quality;
    std::vector<std::string> caveats;
};
// Written only: the trades' extra bookkeeping is not part of the document.
void to_json(nlohmann::json& j, const BacktestResult& r);

// One strategy parameter's range, as the strategy list shows it.
struct ParamSpec {
    std::string label;
    double min = 0, max = 0, default_value = 0;
    bool integer = true;
};
void to_json(nlohmann::json& j, const ParamSpec& p);

// Parameter values by name; an ordered map keeps answers stable.
using Params = std::map<std::string, double>;

} // namespace selmora::demo::quant
