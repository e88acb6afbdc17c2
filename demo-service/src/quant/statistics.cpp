/*
 * Supplies the numeric building blocks of the quant analyses: returns from price columns, moments,
 * quantiles, correlations, volatility estimators, trend and normality tests, a GARCH(1,1) fit,
 * Hurst and autocorrelation measures, Sharpe-ratio corrections and histograms. Most functions
 * return NaN, or a default-filled result, when the input is too short to measure. Annualisation
 * multiplies variances by trading_days_per_year. The GARCH fit runs a local Nelder–Mead minimiser
 * over an unconstrained parametrisation, and Spearman correlation is Pearson correlation on
 * tie-averaged ranks.
 */
#include "quant/statistics.hpp"

#include "quant/model.hpp"

#include <Eigen/Dense>
#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/students_t.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

namespace selmora::demo::quant {

// The result has one fewer element than close, and 0 or 1 prices give an empty column. A zero
// price yields inf or NaN in the output, not an error.
Column simple_returns(const Column& close) {
    Column out;
    out.reserve(close.size());
    for (std::size_t i = 1; i < close.size(); ++i)
        out.push_back(close[i] / close[i - 1] - 1);
    return out;
}

Column log_returns(const Column& close) {
    Column out;
    out.reserve(close.size());
    for (std::size_t i = 1; i < close.size(); ++i)
        out.push_back(std::log(close[i] / close[i - 1]));
    return out;
}

double mean(const Column& x) {
    if (x.empty())
        return nan;
    return std::accumulate(x.begin(), x.end(), 0.0) / static_cast<double>(x.size());
}

double sample_sd(const Column& x) {
    if (x.size() < 2)
        return nan;
    const double m = mean(x);
    double ss = 0;
    for (double v : x)
        ss += (v - m) * (v - m);
    // Divides by n - 1 to give the sample variance: {1, 3} has mean 2, ss 2 and sd sqrt(2).
    return std::sqrt(ss / static_cast<double>(x.size() - 1));
}

namespace {
std::array<double, 3> central_moments(const Column& x) { // m2, m3, m4 (sums, not means)
    const double m = mean(x);
    std::array<double, 3> s{0, 0, 0};
    for (double v : x) {
        const double d = v - m, d2 = d * d;
        s[0] += d2;
        s[1] += d2 * d;
        s[2] += d2 * d2;
    }
    return s;
}
} // namespace

double skewness(const Column& x) {
    const double n = static_cast<double>(x.size());
    if (n < 3)
        return nan;
    const auto s = central_moments(x);
    // A constant series has no spread, so 0 is returned instead of dividing by zero.
    if (s[0] == 0)
        return 0;
    const double g1 = (s[1] / n) / std::pow(s[0] / n, 1.5);
    // Adjusted Fisher–Pearson skewness: the raw moment ratio g1 is scaled by sqrt(n(n-1))/(n-2) to
    // correct small-sample bias.
    return g1 * std::sqrt(n * (n - 1)) / (n - 2);
}

double excess_kurtosis(const Column& x) {
    const double n = static_cast<double>(x.size());
    if (n < 4)
        return nan;
    const auto s = central_moments(x);
    if (s[0] == 0)
        return 0;
    // Sample excess kurtosis with the matching small-sample correction, so a normal sample gives
    // values near 0.
    return (n - 1) / ((n - 2) * (n - 3)) * (n * (n + 1) * s[2] / (s[0] * s[0]) - 3 * (n - 1));
}

double quantile(Column x, double p) {
    if (x.empty())
        return nan;
    std::sort(x.begin(), x.end());
    // Interpolates linearly between order statistics. For {10, 20, 30, 40} at p 0.25: h is 0.75,
    // lo 0, hi 1, and the result is 17.5. p is clamped, so values outside [0, 1] give the minimum
    // or maximum.
    const double h = (static_cast<double>(x.size()) - 1) * std::clamp(p, 0.0, 1.0);
    const auto lo = static_cast<std::size_t>(std::floor(h));
    const std::size_t hi = std::min(lo + 1, x.size() - 1);
    return x[lo] + (h - static_cast<double>(lo)) * (x[hi] - x[lo]);
}

double correlation(const Column& x, const Column& y) {
    // Only the first n common elements are paired, and extra values in the longer column are
    // ignored. A constant column gives NaN.
    const std::size_t n = std::min(x.size(), y.size());
    if (n < 2)
        return nan;
    const Eigen::Map<const Eigen::ArrayXd> a(x.data(), static_cast<Eigen::Index>(n)),
        b(y.data(), static_cast<Eigen::Index>(n));
    const Eigen::ArrayXd da = a - a.mean(), db = b - b.mean();
    const double denominator = std::sqrt((da * da).sum() * (db * db).sum());
    return denominator > 0 ? (da * db).sum() / denominator : nan;
}

namespace {
Column ranks(const Column& x) {
    std::vector<std::size_t> order(x.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return x[a] < x[b]; });
    Column r(x.size());
    for (std::size_t i = 0; i < order.size();) {
        std::size_t j = i;
        // Equal values share the average of their 1-based positions, so {5, 7, 5} ranks as 1.5, 3,
        // 1.5.
        while (j + 1 < order.size() && x[order[j + 1]] == x[order[i]])
            ++j;
        const double average = (static_cast<double>(i) + static_cast<double>(j)) / 2 + 1;
        for (std::size_t k = i; k <= j; ++k)
            r[order[k]] = average;
        i = j + 1;
    }
    return r;
}
} // namespace

double spearman(const Column& x, const Column& y) {
    return correlation(ranks(x), ranks(y));
}

double realized_vol(const Column& log_ret, std::size_t n) {
    if (log_ret.size() < n || n < 2)
        return nan;
    // Only the last n returns are used.
    const Column tail(log_ret.end() - static_cast<std::ptrdiff_t>(n), log_ret.end());
    return sample_sd(tail) * std::sqrt(trading_days_per_year);
}

double ewma_vol(const Column& log_ret, double lambda) {
    // The first 21 squared returns are averaged to seed the variance, and the recursion runs over
    // the rest. Returns are not demeaned, and fewer than 21 give NaN.
    constexpr std::size_t seed_length = 21;
    if (log_ret.size() < seed_length)
        return nan;
    double variance = 0;
    for (std::size_t i = 0; i < seed_length; ++i)
        variance += log_ret[i] * log_ret[i];
    variance /= seed_length;
    for (std::size_t i = seed_length; i < log_ret.size(); ++i)
        variance = lambda * variance + (1 - lambda) * log_ret[i] * log_ret[i];
    return std::sqrt(variance * trading_days_per_year);
}

double parkinson_vol(const Column& high, const Column& low, std::size_t n) {
    if (high.size() < n || n == 0)
        return nan;
    double sum = 0;
    for (std::size_t i = high.size() - n; i < high.size(); ++i) {
        const double r = std::log(high[i] / low[i]);
        sum += r * r;
    }
    // Parkinson's estimator: the summed squared log high/low ratios of the last n bars are divided
    // by 4·n·ln 2, then annualised.
    return std::sqrt(sum / (4 * static_cast<double>(n) * std::log(2.0)) * trading_days_per_year);
}

Column rolling_vol(const Column& r, std::size_t n) {
    Column out(r.size(), nan);
    double sum = 0, sum2 = 0;
    for (std::size_t i = 0; i < r.size(); ++i) {
        // A non-finite return zeroes both running sums. A departing value is subtracted only when
        // it is finite.
        if (!std::isfinite(r[i])) {
            sum = sum2 = 0;
            continue;
        }
        sum += r[i];
        sum2 += r[i] * r[i];
        if (i >= n && std::isfinite(r[i - n])) {
            sum -= r[i - n];
            sum2 -= r[i - n] * r[i - n];
        }
        if (i >= n) { // r[0] is NaN by construction: n finite values end at i
            const double nd = static_cast<double>(n);
            // Clamped at 0 because cancellation in sum2 - sum²/n can leave a slightly negative
            // result.
            const double variance = std::max(0.0, (sum2 - sum * sum / nd) / (nd - 1));
            out[i] = std::sqrt(variance * trading_days_per_year);
        }
    }
    return out;
}

double percentile_rank(const Column& history, double value) {
    std::size_t count = 0, at_or_below = 0;
    for (double h : history) {
        if (!std::isfinite(h))
            continue;
        ++count;
        at_or_below += h <= value;
    }
    // Gives the percent of finite history values at or below value: 2 against {1, 2, 3, NaN} is 2
    // of 3, about 66.7. With no finite values the result is NaN.
    return count ? 100.0 * static_cast<double>(at_or_below) / static_cast<double>(count) : nan;
}

TrendFit log_trend(const Column& close, std::size_t n) {
    TrendFit fit;
    if (close.size() < n || n < 3)
        return fit;
    // Regresses log price on the day index over the last n closes, so the slope is the daily log
    // drift.
    const auto rows = static_cast<Eigen::Index>(n);
    Eigen::MatrixXd design(rows, 2);
    Eigen::VectorXd y(rows);
    for (Eigen::Index i = 0; i < rows; ++i) {
        design(i, 0) = 1;
        design(i, 1) = static_cast<double>(i);
        y(i) = std::log(close[close.size() - n + static_cast<std::size_t>(i)]);
    }
    const Eigen::VectorXd beta = design.colPivHouseholderQr().solve(y);
    const Eigen::VectorXd residual = y - design * beta;
    const double dof = static_cast<double>(n) - 2;
    const double sigma2 = residual.squaredNorm() / dof;
    // Standard errors come from sigma²·(XᵀX)⁻¹ with n - 2 degrees of freedom.
    const Eigen::MatrixXd covariance = sigma2 * (design.transpose() * design).inverse();
    fit.slope = beta(1);
    const double se = std::sqrt(covariance(1, 1));
    fit.t_stat = se > 0 ? fit.slope / se : 0;
    const boost::math::students_t t(dof);
    // Two-sided p-value from Student's t. A zero standard error (a perfect fit) gives t 0 and p 1.
    fit.p_value = se > 0 ? 2 * boost::math::cdf(boost::math::complement(t, std::abs(fit.t_stat))) : 1;
    // exp(slope · trading_days_per_year) - 1 turns the daily log slope into a simple annual drift.
    fit.drift_annual = std::exp(fit.slope * trading_days_per_year) - 1;
    return fit;
}

NormalityTest jarque_bera(const Column& x) {
    NormalityTest test;
    const double n = static_cast<double>(x.size());
    if (n < 8)
        return test;
    const auto s = central_moments(x);
    if (s[0] == 0)
        return test;
    const double m2 = s[0] / n;
    const double skew = (s[1] / n) / std::pow(m2, 1.5);
    const double kurt = (s[2] / n) / (m2 * m2) - 3;
    // JB = n/6·(S² + K²/4) from population moments, tested against chi-squared with 2 degrees of
    // freedom. Fewer than 8 values or zero variance leave the defaults.
    test.statistic = n / 6 * (skew * skew + kurt * kurt / 4);
    test.p_value = boost::math::cdf(boost::math::complement(boost::math::chi_squared(2), test.statistic));
    return test;
}

namespace {

double logistic(double x) {
    return 1 / (1 + std::exp(-x));
}

struct GarchParams {
    double omega, alpha, beta;
};

GarchParams garch_from(const std::array<double, 3>& x) {
    // Maps unconstrained optimiser coordinates onto valid GARCH parameters. Persistence alpha +
    // beta stays below 0.9999, split divides it between alpha and beta, and exp keeps omega
    // positive.
    const double persistence = 0.9999 * logistic(x[1]);
    const double split = logistic(x[2]);
    return {std::exp(x[0]), persistence * split, persistence * (1 - split)};
}

// Negative Gaussian log-likelihood (constants dropped), σ²₀ the sample variance.
double garch_nll(const GarchParams& p, const Column& r, double variance0) {
    double variance = variance0, nll = 0;
    for (double e : r) {
        // Each return is scored by the variance in force before it is added, that is, the forecast
        // built from earlier data only.
        nll += std::log(variance) + e * e / variance;
        variance = p.omega + p.alpha * e * e + p.beta * variance;
        // A non-positive, NaN or infinite variance returns a huge penalty, so the simplex moves
        // away instead of comparing NaNs.
        if (!(variance > 0) || !std::isfinite(variance))
            return 1e300;
    }
    return 0.5 * nll;
}

// Nelder–Mead simplex minimisation; true when the simplex's values agree to `tolerance`.
template <class F>
bool nelder_mead(F f, std::array<double, 3>& x, const std::array<double, 3>& step, int max_iterations,
                 double tolerance) {
    constexpr int d = 3;
    std::array<std::array<double, 3>, d + 1> p{};
    std::array<double, d + 1> v{};
    // The initial simplex is x plus one vertex per axis, offset by that axis's step.
    p[0] = x;
    for (int i = 0; i < d; ++i) {
        p[i + 1] = x;
        p[i + 1][i] += step[i];
    }
    for (int i = 0; i <= d; ++i)
        v[i] = f(p[i]);
    for (int iteration = 0; iteration < max_iterations; ++iteration) {
        std::array<int, d + 1> order{0, 1, 2, 3};
        std::sort(order.begin(), order.end(), [&](int a, int b) { return v[a] < v[b]; });
        const int best = order[0], worst = order[d], second = order[d - 1];
        // Converges when the best and worst values agree relatively. The 1e-12 keeps the test
        // usable when the best value is near 0.
        if (std::abs(v[worst] - v[best]) <= tolerance * (std::abs(v[best]) + 1e-12)) {
            x = p[best];
            return true;
        }
        std::array<double, 3> centroid{0, 0, 0};
        for (int i = 0; i <= d; ++i)
            if (i != worst)
                for (int k = 0; k < d; ++k)
                    centroid[k] += p[i][k] / d;
        auto along = [&](double t) {
            std::array<double, 3> q{};
            for (int k = 0; k < d; ++k)
                q[k] = centroid[k] + t * (p[worst][k] - centroid[k]);
            return q;
        };
        // along(t) moves from the centroid toward (t > 0) or away from (t < 0) the worst vertex:
        // -1 reflects, -2 expands, and ±0.5 contracts outside or inside.
        const auto reflected = along(-1);
        const double fr = f(reflected);
        if (fr < v[best]) {
            const auto expanded = along(-2);
            const double fe = f(expanded);
            if (fe < fr) {
                p[worst] = expanded;
                v[worst] = fe;
            } else {
                p[worst] = reflected;
                v[worst] = fr;
            }
        } else if (fr < v[second]) {
            p[worst] = reflected;
            v[worst] = fr;
        } else {
            const auto contracted = along(fr < v[worst] ? -0.5 : 0.5);
            const double fc = f(contracted);
            if (fc < std::min(fr, v[worst])) {
                p[worst] = contracted;
                v[worst] = fc;
            } else {
                // When even contraction fails, every vertex shrinks halfway toward the best one
                // and is re-evaluated.
                for (int i = 0; i <= d; ++i) {
                    if (i == best)
                        continue;
                    for (int k = 0; k < d; ++k)
                        p[i][k] = p[best][k] + 0.5 * (p[i][k] - p[best][k]);
                    v[i] = f(p[i]);
                }
            }
        }
    }
    // When the iteration cap is hit, x still receives the best vertex, and false reports that the
    // tolerance was not met.
    x = p[static_cast<std::size_t>(std::min_element(v.begin(), v.end()) - v.begin())];
    return false;
}

} // namespace

GarchFit garch11(const Column& returns, int horizon) {
    GarchFit fit;
    if (returns.size() < 250) {
        fit.note = "Needs at least 250 daily returns.";
        return fit;
    }
    const double m = mean(returns);
    Column r(returns.size());
    for (std::size_t i = 0; i < r.size(); ++i)
        r[i] = returns[i] - m;
    // variance0 both starts the variance recursion and sets the starting omega.
    const double variance0 = std::pow(sample_sd(r), 2);
    if (!(variance0 > 0)) {
        fit.note = "The returns do not vary.";
        return fit;
    }
    // Start at α 0.08, β 0.90 with ω matching the sample variance.
    const auto logit = [](double q) { return std::log(q / (1 - q)); };
    // The logits invert garch_from: logit(0.98/0.9999) gives persistence 0.98, logit(0.08/0.98)
    // splits it into 0.08 and 0.90, and omega = 0.02·variance0 makes omega/(1 - 0.98) equal
    // variance0.
    std::array<double, 3> x{std::log(variance0 * 0.02), logit(0.98 / 0.9999), logit(0.08 / 0.98)};
    const bool converged =
        nelder_mead([&](const std::array<double, 3>& q) { return garch_nll(garch_from(q), r, variance0); }, x,
                    {0.5, 0.5, 0.5}, 2000, 1e-10);
    const GarchParams p = garch_from(x);
    fit.omega = p.omega;
    fit.alpha = p.alpha;
    fit.beta = p.beta;
    fit.persistence = p.alpha + p.beta;
    if (!converged) {
        fit.note = "The GARCH fit did not converge.";
        return fit;
    }
    // Near-zero alpha with persistence at the cap means beta absorbed everything. This is tested
    // before the general persistence check so that it gets the more specific note.
    if (fit.alpha < 1e-4 && fit.persistence >= 0.999) {
        fit.note = "No volatility clustering found: the GARCH fit falls back to a constant variance.";
        return fit;
    }
    if (fit.persistence >= 0.999) {
        fit.note = "The GARCH fit is not stationary (persistence near 1).";
        return fit;
    }
    // Long-run variance is omega/(1 - persistence), finite here because persistence is below
    // 0.999.
    const double long_run = p.omega / (1 - fit.persistence);
    double variance = variance0;
    // Filters through every demeaned return to reach the variance forecast for the day after the
    // data.
    for (double e : r)
        variance = p.omega + p.alpha * e * e + p.beta * variance; // σ² for the next day
    double sum = 0, ahead = variance;
    for (int k = 0; k < horizon; ++k) {
        sum += ahead;
        // Each step ahead decays geometrically toward the long-run variance. The forecast
        // volatility averages these variances over the horizon.
        ahead = long_run + fit.persistence * (ahead - long_run);
    }
    fit.ok = true;
    // Days for a variance shock to halve: persistence 0.95 gives about 13.5 days.
    fit.half_life_days = std::log(0.5) / std::log(fit.persistence);
    fit.long_run_vol_annual = std::sqrt(long_run * trading_days_per_year);
    fit.forecast_vol_annual = std::sqrt(sum / horizon * trading_days_per_year);
    return fit;
}

double hurst_rs(const Column& x) {
    Column log_n, log_rs;
    // Window sizes double from 8 up to a quarter of the series, so 100 values use sizes 8 and 16
    // only.
    for (std::size_t n = 8; n <= x.size() / 4; n *= 2) {
        double total = 0;
        int chunks = 0;
        for (std::size_t start = 0; start + n <= x.size(); start += n) {
            const Column chunk(x.begin() + static_cast<std::ptrdiff_t>(start),
                               x.begin() + static_cast<std::ptrdiff_t>(start + n));
            const double m = mean(chunk);
            double cumulative = 0, lo = 0, hi = 0, ss = 0;
            for (double v : chunk) {
                cumulative += v - m;
                lo = std::min(lo, cumulative);
                hi = std::max(hi, cumulative);
                ss += (v - m) * (v - m);
            }
            const double sd = std::sqrt(ss / static_cast<double>(n));
            if (sd > 0) {
                // Rescaled range uses the population sd, and chunks with zero spread are skipped
                // rather than divided by.
                total += (hi - lo) / sd;
                ++chunks;
            }
        }
        if (chunks > 0) {
            log_n.push_back(std::log(static_cast<double>(n)));
            log_rs.push_back(std::log(total / chunks));
        }
    }
    if (log_n.size() < 2)
        return nan;
    const double mx = mean(log_n), my = mean(log_rs);
    double sxy = 0, sxx = 0;
    for (std::size_t i = 0; i < log_n.size(); ++i) {
        sxy += (log_n[i] - mx) * (log_rs[i] - my);
        sxx += (log_n[i] - mx) * (log_n[i] - mx);
    }
    // The Hurst exponent is the least-squares slope of log(R/S) against log n. Fewer than two
    // usable sizes give NaN.
    return sxy / sxx;
}

double autocorrelation(const Column& x, std::size_t lag) {
    if (x.size() <= lag + 1)
        return nan;
    const double m = mean(x);
    double numerator = 0, denominator = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        denominator += (x[i] - m) * (x[i] - m);
        // The denominator sums all n terms while the numerator has n - lag, which is the usual
        // biased autocorrelation estimator.
        if (i >= lag)
            numerator += (x[i] - m) * (x[i - lag] - m);
    }
    return denominator > 0 ? numerator / denominator : nan;
}

double ljung_box_p(const Column& x, std::size_t h) {
    const double n = static_cast<double>(x.size());
    if (x.size() <= h + 1)
        return nan;
    double q = 0;
    for (std::size_t k = 1; k <= h; ++k) {
        const double rho = autocorrelation(x, k);
        // Ljung–Box Q = n(n+2)·Σ ρ_k²/(n-k), tested against chi-squared with h degrees of freedom.
        q += rho * rho / (n - static_cast<double>(k));
    }
    q *= n * (n + 2);
    return boost::math::cdf(boost::math::complement(boost::math::chi_squared(static_cast<double>(h)), q));
}

BetaFit beta_against(const Column& x, const Column& market) {
    BetaFit fit;
    const std::size_t n = std::min(x.size(), market.size());
    if (n < 3)
        return {nan, nan};
    const double mx = mean(x), mm = mean(market);
    double cov = 0, var = 0;
    for (std::size_t i = 0; i < n; ++i) {
        cov += (x[i] - mx) * (market[i] - mm);
        var += (market[i] - mm) * (market[i] - mm);
    }
    // Beta is cov/var over the common length, and correlation pairs the same elements. A constant
    // market gives NaN beta.
    fit.beta = var > 0 ? cov / var : nan;
    fit.correlation = correlation(x, market);
    return fit;
}

double normal_quantile(double p) {
    return boost::math::quantile(boost::math::normal(), p);
}

double normal_cdf(double x) {
    return boost::math::cdf(boost::math::normal(), x);
}

double probabilistic_sharpe(double sr, double benchmark, std::size_t n, double skew, double kurtosis) {
    if (n < 2 || !std::isfinite(sr))
        return nan;
    // Variance term of the Sharpe estimate under skew and kurtosis: with skew 0 and kurtosis 3 it
    // is 1 + sr²/2. A non-positive term gives NaN.
    const double denominator = 1 - skew * sr + (kurtosis - 1) / 4 * sr * sr;
    if (!(denominator > 0))
        return nan;
    // Probability that the true Sharpe exceeds benchmark, given n observations.
    return normal_cdf((sr - benchmark) * std::sqrt(static_cast<double>(n) - 1) / std::sqrt(denominator));
}

double expected_max_sharpe(int trials, double trial_variance) {
    if (trials <= 1 || !(trial_variance > 0))
        return 0;
    constexpr double euler_gamma = 0.5772156649015329;
    const double n = trials;
    // Expected maximum Sharpe among trials that have no skill, blending two normal quantiles
    // weighted by the Euler–Mascheroni constant. Fewer than two trials or no variance give 0.
    return std::sqrt(trial_variance) * ((1 - euler_gamma) * normal_quantile(1 - 1 / n) +
                                        euler_gamma * normal_quantile(1 - 1 / (n * std::exp(1.0))));
}

Histogram histogram(const Column& x, int bins) {
    Histogram h;
    if (x.empty() || bins < 1)
        return h;
    const auto [lo_it, hi_it] = std::minmax_element(x.begin(), x.end());
    // A constant column gets a tiny width, so every value falls in bin 0 instead of dividing by
    // zero.
    const double lo = *lo_it, hi = *hi_it > *lo_it ? *hi_it : *lo_it + 1e-9;
    const double width = (hi - lo) / bins;
    h.counts.assign(static_cast<std::size_t>(bins), 0);
    for (int i = 0; i <= bins; ++i)
        h.edges.push_back(lo + width * i);
    for (double v : x) {
        // The maximum computes to index bins and is clamped into the last bin. edges holds bins +
        // 1 boundaries.
        auto bin = static_cast<int>((v - lo) / width);
        ++h.counts[static_cast<std::size_t>(std::clamp(bin, 0, bins - 1))];
    }
    return h;
}

} // namespace selmora::demo::quant
