/*
 * Computes indicator columns from price and volume columns. Each function returns a column as long
 * as its input, NaN until its window is full, and fills it in one forward pass. sma, vwap and mfi
 * keep running sums, bollinger recomputes the spread over its window at each bar, and the Donchian
 * edges use a monotonic deque. macd and bollinger are built on ema and sma, so they inherit those
 * warm-ups.
 */
#include "quant/indicators.hpp"

#include "quant/model.hpp"

#include <algorithm>
#include <cmath>
#include <deque>

namespace selmora::demo::quant {

// Example with n = 3 and x = [1, 2, 3, 4]: out = [NaN, NaN, 2, 3]. A non-finite value empties the
// running sum, so the warm-up starts again after it.
Column sma(const Column& x, std::size_t n) {
    Column out(x.size(), nan);
    if (n == 0)
        return out;
    double sum = 0;
    std::size_t valid = 0; // consecutive finite values ending at i
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (!std::isfinite(x[i])) {
            sum = 0;
            valid = 0;
            continue;
        }
        sum += x[i];
        ++valid;
        // valid > n means x[i - n] is finite and part of the sum being carried.
        if (valid > n)
            sum -= x[i - n];
        if (valid >= n)
            out[i] = sum / static_cast<double>(n);
    }
    return out;
}

Column ema(const Column& x, std::size_t n) {
    Column out(x.size(), nan);
    if (n == 0)
        return out;
    std::size_t first = 0;
    while (first < x.size() && !std::isfinite(x[first]))
        ++first;
    // Fewer than n values after the leading NaNs leave the whole column NaN.
    if (x.size() - first < n)
        return out;
    double seed = 0;
    for (std::size_t i = first; i < first + n; ++i)
        seed += x[i];
    double value = seed / static_cast<double>(n);
    // Example with n = 3 and x = [NaN, 1, 2, 3, 4]: the seed is 2 at index 3, alpha is 0.5, and
    // out[4] = 2 + 0.5 × (4 − 2) = 3.
    out[first + n - 1] = value;
    const double alpha = 2.0 / (static_cast<double>(n) + 1);
    for (std::size_t i = first + n; i < x.size(); ++i) {
        value += alpha * (x[i] - value);
        out[i] = value;
    }
    return out;
}

Column rsi_wilder(const Column& close, std::size_t n) {
    Column out(close.size(), nan);
    // n changes need n + 1 closes, so the first value sits at index n.
    if (n == 0 || close.size() <= n)
        return out;
    double gain = 0, loss = 0;
    for (std::size_t i = 1; i <= n; ++i) {
        const double change = close[i] - close[i - 1];
        gain += std::max(change, 0.0);
        loss += std::max(-change, 0.0);
    }
    const double nd = static_cast<double>(n);
    gain /= nd;
    loss /= nd;
    auto value = [](double g, double l) {
        // With no losses the value is 100, or 50 when the prices did not move at all.
        return l == 0 ? (g == 0 ? 50.0 : 100.0) : 100 - 100 / (1 + g / l);
    };
    // Example with n = 2 and closes 10, 11, 10.5: average gain 0.5, average loss 0.25, RS 2, RSI
    // 100 − 100 / 3 ≈ 66.67.
    out[n] = value(gain, loss);
    for (std::size_t i = n + 1; i < close.size(); ++i) {
        const double change = close[i] - close[i - 1];
        gain = (gain * (nd - 1) + std::max(change, 0.0)) / nd;
        loss = (loss * (nd - 1) + std::max(-change, 0.0)) / nd;
        out[i] = value(gain, loss);
    }
    return out;
}

Column true_range(const Column& high, const Column& low, const Column& close) {
    // high and low are read at every index of close, so they must be at least as long.
    Column out(close.size(), nan);
    for (std::size_t i = 0; i < close.size(); ++i) {
        double tr = high[i] - low[i];
        if (i > 0)
            tr = std::max({tr, std::abs(high[i] - close[i - 1]), std::abs(low[i] - close[i - 1])});
        out[i] = tr;
    }
    return out;
}

Column atr_wilder(const Column& high, const Column& low, const Column& close, std::size_t n) {
    const Column tr = true_range(high, low, close);
    Column out(close.size(), nan);
    if (n == 0 || tr.size() < n)
        return out;
    double value = 0;
    for (std::size_t i = 0; i < n; ++i)
        value += tr[i];
    const double nd = static_cast<double>(n);
    value /= nd;
    // Bar 0's range counts as a true range, so the first ATR sits at n − 1, one bar earlier than
    // the first RSI for the same n.
    out[n - 1] = value;
    for (std::size_t i = n; i < tr.size(); ++i) {
        value = (value * (nd - 1) + tr[i]) / nd;
        out[i] = value;
    }
    return out;
}

Macd macd(const Column& close, std::size_t fast, std::size_t slow, std::size_t signal) {
    Macd m;
    const Column f = ema(close, fast), s = ema(close, slow);
    m.macd.assign(close.size(), nan);
    for (std::size_t i = 0; i < close.size(); ++i)
        if (std::isfinite(f[i]) && std::isfinite(s[i]))
            m.macd[i] = f[i] - s[i];
    // ema skips the MACD line's leading NaNs. With clean closes and 12/26/9, the MACD line starts
    // at index 25 and the signal and histogram at 33.
    m.signal = ema(m.macd, signal);
    m.hist.assign(close.size(), nan);
    for (std::size_t i = 0; i < close.size(); ++i)
        if (std::isfinite(m.signal[i]))
            m.hist[i] = m.macd[i] - m.signal[i];
    return m;
}

Bollinger bollinger(const Column& close, std::size_t n, double k) {
    Bollinger b;
    const std::size_t size = close.size();
    b.middle = sma(close, n);
    b.upper.assign(size, nan);
    b.lower.assign(size, nan);
    b.pct_b.assign(size, nan);
    b.width.assign(size, nan);
    for (std::size_t i = 0; i < size; ++i) {
        if (!std::isfinite(b.middle[i]))
            continue;
        double ss = 0;
        // The start index cannot underflow, because a finite middle means at least n values came
        // before it.
        for (std::size_t j = i + 1 - n; j <= i; ++j)
            ss += (close[j] - b.middle[i]) * (close[j] - b.middle[i]);
        // Divides by n, giving the population standard deviation.
        const double sd = std::sqrt(ss / static_cast<double>(n));
        b.upper[i] = b.middle[i] + k * sd;
        b.lower[i] = b.middle[i] - k * sd;
        const double span = b.upper[i] - b.lower[i];
        // A flat window or k = 0 gives zero span, and %B is set to 0.5.
        b.pct_b[i] = span > 0 ? (close[i] - b.lower[i]) / span : 0.5;
        b.width[i] = b.middle[i] != 0 ? span / b.middle[i] : nan;
    }
    return b;
}

Column vwap(const Column& high, const Column& low, const Column& close, const Column& volume, std::size_t n) {
    Column out(close.size(), nan);
    double pv = 0, vol = 0;
    for (std::size_t i = 0; i < close.size(); ++i) {
        pv += (high[i] + low[i] + close[i]) / 3 * volume[i];
        vol += volume[i];
        if (i >= n) {
            pv -= (high[i - n] + low[i - n] + close[i - n]) / 3 * volume[i - n];
            vol -= volume[i - n];
        }
        // The first value is at n − 1, and bars whose window has no volume stay NaN.
        if (i + 1 >= n && vol > 0)
            out[i] = pv / vol;
    }
    return out;
}

Column momentum(const Column& close, std::size_t n) {
    Column out(close.size(), nan);
    // Bars whose earlier close is zero or negative stay NaN.
    for (std::size_t i = n; i < close.size(); ++i)
        if (close[i - n] > 0)
            out[i] = close[i] / close[i - n] - 1;
    return out;
}

Column mfi(const Column& high, const Column& low, const Column& close, const Column& volume, std::size_t n) {
    const std::size_t size = close.size();
    Column out(size, nan);
    Column positive(size, 0), negative(size, 0);
    double prev_tp = nan;
    for (std::size_t i = 0; i < size; ++i) {
        const double tp = (high[i] + low[i] + close[i]) / 3;
        // Bar 0 has no earlier typical price, and an unchanged typical price counts as neither
        // flow.
        if (i > 0) {
            if (tp > prev_tp)
                positive[i] = tp * volume[i];
            else if (tp < prev_tp)
                negative[i] = tp * volume[i];
        }
        prev_tp = tp;
    }
    double pos = 0, neg = 0;
    for (std::size_t i = 1; i < size; ++i) {
        pos += positive[i];
        neg += negative[i];
        // At each i ≥ n the sums cover the n flows of bars i − n + 1 through i. Bar 0's zero flow
        // is never added.
        if (i > n) {
            pos -= positive[i - n];
            neg -= negative[i - n];
        }
        if (i >= n)
            out[i] = neg == 0 ? 100.0 : 100 - 100 / (1 + pos / neg);
    }
    return out;
}

namespace {
// Monotonic deque over the n values before i: O(size) for the whole column.
template <class Better> Column extreme_before(const Column& x, std::size_t n, Better better) {
    Column out(x.size(), nan);
    std::deque<std::size_t> window;
    for (std::size_t i = 0; i < x.size(); ++i) {
        // Drops indices older than i − n, so the front is the extreme of bars i − n through i − 1,
        // taken before bar i is added.
        while (!window.empty() && window.front() + n < i)
            window.pop_front();
        if (i >= n && !window.empty())
            out[i] = x[window.front()];
        // Removes kept values no better than the new one, so deque values stay ordered with the
        // best at the front. Ties go to the newer index, which stays in the window longer. Example
        // with n = 2 and x = [3, 1, 2]: out[2] = 3.
        while (!window.empty() && !better(x[window.back()], x[i]))
            window.pop_back();
        window.push_back(i);
    }
    return out;
}
} // namespace

Column highest_before(const Column& x, std::size_t n) {
    return extreme_before(x, n, [](double kept, double added) { return kept > added; });
}

Column lowest_before(const Column& x, std::size_t n) {
    return extreme_before(x, n, [](double kept, double added) { return kept < added; });
}

} // namespace selmora::demo::quant
