#pragma once
// Technical indicators over daily columns. Every function is causal: the value at bar i uses
// bars 0…i only. Bars still in an indicator's warm-up hold NaN.
#include <cstddef>
#include <vector>

namespace selmora::demo::quant {

using Column = std::vector<double>;

// Simple moving average: the mean of the last n values.
Column sma(const Column& x, std::size_t n);
// Exponential moving average, α = 2 / (n + 1), seeded with the SMA of the first n values.
// Leading NaNs (another indicator's warm-up) are skipped before seeding.
Column ema(const Column& x, std::size_t n);
// Wilder's RSI: average gain and loss seeded with the simple mean of the first n changes, then
// smoothed with α = 1 / n; 100 − 100 / (1 + gain / loss).
Column rsi_wilder(const Column& close, std::size_t n);
// True range: max(high − low, |high − previous close|, |low − previous close|); high − low on bar 0.
Column true_range(const Column& high, const Column& low, const Column& close);
// Wilder's ATR: the first value is the mean of the first n true ranges, then α = 1 / n.
Column atr_wilder(const Column& high, const Column& low, const Column& close, std::size_t n);

struct Macd {
    Column macd, signal, hist;
};
// Appel's MACD: EMA(fast) − EMA(slow), its EMA(signal) as the signal line, and their difference.
Macd macd(const Column& close, std::size_t fast, std::size_t slow, std::size_t signal);

struct Bollinger {
    Column middle, upper, lower, pct_b, width;
};
// Bollinger Bands: SMA(n) ± k population standard deviations; %B = (close − lower) / (upper −
// lower); bandwidth = (upper − lower) / middle.
Bollinger bollinger(const Column& close, std::size_t n, double k);

// Rolling VWAP: Σ typical price × volume / Σ volume over the last n bars, typical price
// (high + low + close) / 3.
Column vwap(const Column& high, const Column& low, const Column& close, const Column& volume, std::size_t n);
// Momentum as a rate of change: close / close n bars earlier − 1.
Column momentum(const Column& close, std::size_t n);
// Money Flow Index: 100 − 100 / (1 + positive / negative raw money flow over n bars), a bar's flow
// counted positive when its typical price rose from the bar before.
Column mfi(const Column& high, const Column& low, const Column& close, const Column& volume, std::size_t n);
// Donchian channel edges: the highest high / lowest low of the n bars before bar i (bar i excluded).
Column highest_before(const Column& x, std::size_t n);
Column lowest_before(const Column& x, std::size_t n);

} // namespace selmora::demo::quant
