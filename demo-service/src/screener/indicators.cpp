/*
 * Computes price statistics over closes in date order; each returns no value when there are too
 * few bars or when a price it divides by or takes the log of is not positive.
 */
#include "screener/indicators.hpp"

#include <algorithm>
#include <cmath>

namespace selmora::demo::screener {

std::optional<double> return_pct(std::span<const double> closes, std::size_t sessions) {
    // Needs more than `sessions` closes: with closes 100, 105, 110 and sessions 2, the base is 100
    // and the result is 10%.
    if (sessions == 0 || closes.size() <= sessions)
        return std::nullopt;
    const double base = closes[closes.size() - 1 - sessions];
    if (!(base > 0))
        return std::nullopt;
    return (closes.back() / base - 1) * 100;
}

std::optional<double> wilder_rsi(std::span<const double> closes, std::size_t period) {
    if (period == 0 || closes.size() < period + 1)
        return std::nullopt;
    const auto p = static_cast<double>(period);
    double gain = 0, loss = 0;
    // Seed: plain sums of the first `period` up and down moves, with each change counted as one or
    // the other.
    for (std::size_t i = 1; i <= period; ++i) {
        const double change = closes[i] - closes[i - 1];
        (change > 0 ? gain : loss) += std::abs(change);
    }
    gain /= p;
    loss /= p;
    // Each later change enters with weight 1/period: with period 14, a gain average of 1 and a
    // rise of 2 give (13 + 2) / 14 ≈ 1.07.
    for (std::size_t i = period + 1; i < closes.size(); ++i) {
        const double change = closes[i] - closes[i - 1];
        gain = (gain * (p - 1) + std::max(change, 0.0)) / p;
        loss = (loss * (p - 1) + std::max(-change, 0.0)) / p;
    }
    if (loss == 0)
        return gain == 0 ? 50.0 : 100.0;
    return 100 - 100 / (1 + gain / loss);
}

std::optional<double> annualised_volatility_pct(std::span<const double> closes, std::size_t sessions) {
    if (sessions < 2 || closes.size() <= sessions)
        return std::nullopt;
    // The last sessions + 1 closes give exactly `sessions` log returns.
    const auto window = closes.subspan(closes.size() - sessions - 1);
    double mean = 0;
    for (std::size_t i = 1; i < window.size(); ++i) {
        if (!(window[i - 1] > 0 && window[i] > 0))
            return std::nullopt;
        mean += std::log(window[i] / window[i - 1]);
    }
    mean /= static_cast<double>(sessions);
    double squares = 0;
    for (std::size_t i = 1; i < window.size(); ++i) {
        const double d = std::log(window[i] / window[i - 1]) - mean;
        squares += d * d;
    }
    // Dividing by sessions − 1 gives the sample variance, which is why sessions must be at least
    // 2.
    return std::sqrt(squares / static_cast<double>(sessions - 1)) * std::sqrt(252.0) * 100;
}

std::optional<double> distance_from_high_pct(double last_close, std::span<const double> highs) {
    if (highs.empty())
        return std::nullopt;
    // Including last_close in the high keeps the result at or below zero.
    const double high = std::max(*std::max_element(highs.begin(), highs.end()), last_close);
    if (!(high > 0))
        return std::nullopt;
    return (last_close / high - 1) * 100;
}

} // namespace selmora::demo::screener
