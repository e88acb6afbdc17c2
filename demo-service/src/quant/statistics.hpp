#pragma once
// Statistics of daily return series. Distributions come from Boost.Math; least squares and
// matrices from Eigen.
#include "quant/indicators.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace selmora::demo::quant {

// Simple returns close[i] / close[i − 1] − 1 (size − 1 values).
Column simple_returns(const Column& close);
// Log returns ln(close[i] / close[i − 1]).
Column log_returns(const Column& close);

double mean(const Column& x);
// Sample standard deviation (n − 1).
double sample_sd(const Column& x);
// Adjusted Fisher–Pearson skewness G1 (as Excel and SAS report it).
double skewness(const Column& x);
// Sample excess kurtosis G2 (bias-corrected).
double excess_kurtosis(const Column& x);
// Quantile by linear interpolation between order statistics (Hyndman–Fan type 7).
double quantile(Column x, double p);
// Pearson correlation of two equally long series.
double correlation(const Column& x, const Column& y);
// Spearman rank correlation: Pearson correlation of the ranks, ties given their mean rank.
double spearman(const Column& x, const Column& y);

// Annualised close-to-close volatility of the last n log returns (sample sd × √252).
double realized_vol(const Column& log_ret, std::size_t n);
// RiskMetrics EWMA volatility, σ²ₜ = λσ²ₜ₋₁ + (1 − λ)r²ₜ₋₁, seeded with the mean square of the
// first 21 returns; annualised.
double ewma_vol(const Column& log_ret, double lambda);
// Parkinson's high–low volatility over the last n bars: √(Σ ln(H/L)² / (4 n ln 2)), annualised.
double parkinson_vol(const Column& high, const Column& low, std::size_t n);
// Rolling annualised realized volatility of window n at every bar (NaN in the warm-up).
Column rolling_vol(const Column& log_ret_by_bar, std::size_t n);
// Percentile rank: the share (0…100) of `history` at or below `value`.
double percentile_rank(const Column& history, double value);

struct TrendFit {
    double slope = 0; // log price per bar
    double t_stat = 0;
    double p_value = 1;
    double drift_annual = 0; // exp(slope × 252) − 1
};
// Ordinary least squares of ln(close) on time over the last n bars, slope t statistic with
// n − 2 degrees of freedom, two-sided p-value from Student's t.
TrendFit log_trend(const Column& close, std::size_t n);

struct NormalityTest {
    double statistic = 0;
    double p_value = 1;
};
// Jarque–Bera: n/6 (S² + K²/4) against χ² with 2 degrees of freedom.
NormalityTest jarque_bera(const Column& x);

struct GarchFit {
    bool ok = false;
    double omega = 0, alpha = 0, beta = 0;
    double persistence = 0;         // α + β
    double half_life_days = 0;      // ln ½ / ln(α + β)
    double long_run_vol_annual = 0; // √(ω / (1 − α − β) × 252)
    double forecast_vol_annual = 0; // mean variance forecast over the next `horizon` days, annualised
    std::string note;
};
// GARCH(1,1) by Gaussian maximum likelihood (Nelder–Mead on unconstrained transforms of ω, α, β),
// returns demeaned; not ok when the search does not converge or the fit is not stationary.
GarchFit garch11(const Column& returns, int horizon = 21);

// Hurst exponent by rescaled-range (R/S) analysis: the least-squares slope of log(R/S) on log
// window length over windows of 8 … n/4 bars.
double hurst_rs(const Column& returns);

// Sample autocorrelation at `lag`.
double autocorrelation(const Column& x, std::size_t lag);
// Ljung–Box Q over lags 1…h, p-value against χ² with h degrees of freedom.
double ljung_box_p(const Column& x, std::size_t h);

struct BetaFit {
    double beta = 0;
    double correlation = 0;
};
// OLS beta cov(x, m) / var(m) and Pearson correlation.
BetaFit beta_against(const Column& x, const Column& market);

// Probabilistic Sharpe ratio (Bailey and López de Prado, 2012): P(true SR > benchmark) for a
// per-period Sharpe `sr` over n returns with skew γ₃ and (non-excess) kurtosis γ₄.
double probabilistic_sharpe(double sr, double benchmark, std::size_t n, double skew, double kurtosis);
// The expected maximum Sharpe of `trials` unskilled trials whose Sharpe estimates have variance
// `trial_variance` (Bailey and López de Prado, 2014): √V ((1 − γ) Φ⁻¹(1 − 1/N) + γ Φ⁻¹(1 − 1/(N e))).
double expected_max_sharpe(int trials, double trial_variance);

struct Histogram {
    std::vector<int> counts;
    std::vector<double> edges;
};
// Equal-width bins from the minimum to the maximum.
Histogram histogram(const Column& x, int bins);

// Standard normal quantile and distribution function (Boost.Math).
double normal_quantile(double p);
double normal_cdf(double x);

} // namespace selmora::demo::quant
