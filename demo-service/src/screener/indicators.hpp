#pragma once
// The handful of price statistics the screener and the news wire need, over closing prices in
// date order. Small on purpose: they move onto the quant engine's statistics once it has them.
#include <optional>
#include <span>

namespace selmora::demo::screener {

// Percent change from the close `sessions` bars back to the last close; none with too few bars.
std::optional<double> return_pct(std::span<const double> closes, std::size_t sessions);

// Wilder's relative strength index over `period` changes: the first averages are the plain
// means of the first `period` gains and losses, each later one is (previous × (period − 1) +
// today) ÷ period. 100 when there were no losses, 50 when nothing moved. Needs period + 1 closes.
std::optional<double> wilder_rsi(std::span<const double> closes, std::size_t period = 14);

// Sample standard deviation of the last `sessions` daily log returns, × √252, in percent.
std::optional<double> annualised_volatility_pct(std::span<const double> closes, std::size_t sessions);

// Percent distance of the last close below the highest of `highs` (≤ 0 when the last close is
// within the highs); none when the high is not positive.
std::optional<double> distance_from_high_pct(double last_close, std::span<const double> highs);

} // namespace selmora::demo::screener
