/*
 * Declares the parts of the analysis report with their JSON shapes, and analyze with its bar
 * limits. Most parts serialise field by field through the nlohmann macros. StrategySignalRow,
 * Distribution and AnalysisReport have hand-written to_json functions so that absent optional
 * members can be dropped. Num fields can be empty, and analyze fills every part from the trimmed
 * series.
 */
#pragma once
// The analysis report of one symbol: indicators and a stance, volatility and trend, the layered
// decision, every strategy's signal on the latest bar, support and resistance, anomalies, the
// trade idea, and (for plans that include them) the advanced statistics.
#include "quant/model.hpp"
#include "quant/statistics.hpp"
#include "quant/strategies.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace selmora::demo::quant {

struct Technicals {
    // Each value is the indicator at the last bar, empty when the indicator has none there.
    // atr_pct is the ATR in percent of the close.
    Num close, atr14, atr_pct, rsi14, sma20, sma50, sma200, ema12, ema26, macd, macd_signal, macd_hist,
        bb_upper, bb_lower, bb_pct_b, bb_width, vwap20, momentum_20d, momentum_63d, mfi14;
    // Set to overbought at 70 or more, oversold at 30 or less, neutral in between, and empty
    // without an RSI.
    std::string rsi_zone;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Technicals, close, atr14, atr_pct, rsi14, sma20, sma50, sma200, ema12,
                                   ema26, macd, macd_signal, macd_hist, bb_upper, bb_lower, bb_pct_b,
                                   bb_width, vwap20, momentum_20d, momentum_63d, mfi14, rsi_zone)

struct Stance {
    std::string label; // "bullish", "bearish" or "neutral"
    std::vector<std::string> evidence;
    std::string disclaimer;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Stance, label, evidence, disclaimer)

struct Regime {
    std::string label;
    // The rank of today's 21-day volatility within the last year; 0 beside the label "unknown".
    double vol_percentile = 0;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Regime, label, vol_percentile)

struct Trend {
    // Filled from a 63-bar fit of the log-price trend.
    double drift_annual = 0, t_stat = 0, p_value = 1;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Trend, drift_annual, t_stat, p_value)

struct Volatility {
    Num realized_21d, realized_63d, ewma, parkinson_21d, percentile_1y;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Volatility, realized_21d, realized_63d, ewma, parkinson_21d, percentile_1y)

struct Probability {
    Num p_up;
    // Absent when no 21-bar window exists.
    std::optional<std::vector<double>> ci95; // [low, high]
    std::string caveat;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Probability, p_up, ci95, caveat)

struct ChartRow {
    // t is the bar's date. bbu and bbl hold the upper and lower Bollinger bands and macds the MACD
    // signal line, as analyze fills them.
    std::string t;
    double o = 0, h = 0, l = 0, c = 0, v = 0;
    Num sma20, sma50, sma200, bbu, bbl, rsi, macd, macds;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(ChartRow, t, o, h, l, c, v, sma20, sma50, sma200, bbu, bbl, rsi, macd,
                                   macds)

struct PriceLevel {
    double price = 0;
    // The number of swing highs and lows merged into the level.
    int touches = 0;
    double distance_pct = 0; // percent units
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(PriceLevel, price, touches, distance_pct)

struct SupportResistance {
    std::vector<PriceLevel> support, resistance; // nearest first
    std::string method;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(SupportResistance, support, resistance, method)

struct IdeaStep {
    std::string title, text;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(IdeaStep, title, text)

struct TradeIdea {
    std::string verdict; // "buy", "wait" or "avoid"
    // One of high, medium or low, set from the setup count and the width of p_win_range.
    std::string confidence;
    double p_win = 0;
    std::vector<double> p_win_range; // [low, high]
    double base_win_rate = 0;
    double expected_value = 0, expected_value_pessimistic = 0;
    int setups = 0, setup_wins = 0;
    int horizon_bars = 21;
    // A fraction of the account: a quarter of the Kelly fraction, clamped to 0–0.25.
    double suggested_max_position = 0;
    std::vector<IdeaStep> steps;
    // Set when the model signals entry but the expected value is zero or negative.
    bool math_disagrees_with_signal = false;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(TradeIdea, verdict, confidence, p_win, p_win_range, base_win_rate,
                                   expected_value, expected_value_pessimistic, setups, setup_wins,
                                   horizon_bars, suggested_max_position, steps, math_disagrees_with_signal)

struct StrategySignalRow {
    std::string key, title;
    std::optional<std::string> state; // present while the strategy lacks history
    bool entry_today = false, exit_today = false;
    // The last close minus the strategy's stop distance. Empty during warm-up or when that
    // distance is not finite.
    Num stop_if_entered;
};
void to_json(nlohmann::json& j, const StrategySignalRow& r);

struct Anomaly {
    // t is the bar's date; kind is "move up", "move down" or "volume".
    std::string t, kind;
    // The robust z-score, rounded to one decimal.
    double z = 0;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Anomaly, t, kind, z)

struct Anomalies {
    std::vector<Anomaly> items; // date order
    std::string method;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Anomalies, items, method)

struct Distribution {
    std::optional<Histogram> histogram;
    Num mean_annual, vol_annual, skew, excess_kurtosis, var95_daily, cvar95_daily, worst_day, best_day;
    bool normal_at_5pct = false;
    std::string note;
};
void to_json(nlohmann::json& j, const Distribution& d);

struct GarchReport {
    bool ok = false;
    Num forecast_vol_annual, persistence, half_life_days, long_run_vol_annual;
    std::string note;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(GarchReport, ok, forecast_vol_annual, persistence, half_life_days,
                                   long_run_vol_annual, note)

struct Autocorrelation {
    Num lag1, ljung_box_p;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Autocorrelation, lag1, ljung_box_p)

struct BetaReport {
    Num beta, correlation;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(BetaReport, beta, correlation)

struct RegimeProbability {
    Num p_up;
    std::string conditioned_on;
    std::string note;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(RegimeProbability, p_up, conditioned_on, note)

struct AnalysisReport {
    // When false, only note, symbol, bars and advanced_included are meaningful and serialised.
    bool ok = false;
    std::string note;
    std::string symbol;
    // The bar count after trimming to max_analysis_bars, so at most 2520.
    int bars = 0;
    std::string as_of;
    std::vector<std::string> data_quality_warnings;
    Technicals technicals;
    Stance stance;
    Regime regime;
    Trend trend;
    Volatility volatility;
    Probability probability;
    std::vector<ChartRow> chart;
    SupportResistance support_resistance;
    // Present only when the core model answered and there is enough history after its warm-up.
    std::optional<TradeIdea> thinking;
    std::optional<CoreAnalysis> core;
    std::vector<StrategySignalRow> strategies;
    Anomalies anomalies;
    bool advanced_included = false;
    // Advanced statistics, only when included.
    std::optional<Distribution> distribution;
    std::optional<GarchReport> garch;
    // Written to JSON even when empty whenever the advanced statistics are included.
    Num hurst;
    std::optional<Autocorrelation> autocorrelation;
    std::optional<BetaReport> beta;
    std::optional<RegimeProbability> probability_in_regime;
};
void to_json(nlohmann::json& j, const AnalysisReport& r);

// Bars analysed at most (ten years), and the fewest that give an answer.
inline constexpr std::size_t max_analysis_bars = 2520;
inline constexpr std::size_t min_analysis_bars = 60;
// The forward horizon of the up-frequencies and the trade idea; TradeIdea::horizon_bars repeats
// it.
inline constexpr int idea_horizon_bars = 21;

// `series`: the symbol's bars through the last closed session; `benchmark`: SPY's, for beta;
// `today`: the service's date, for staleness warnings.
AnalysisReport analyze(const Series& series, const Series* benchmark, bool advanced_included,
                       DayNumber today);

} // namespace selmora::demo::quant
