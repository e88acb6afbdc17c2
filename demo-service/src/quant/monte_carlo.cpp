/*
 * Resamples a backtest's per-trade returns into many simulated compounded equity paths and reduces
 * them to percentiles of total return and maximum drawdown, plus the share of losing paths. The
 * same seed drives the same sequence of draws. to_json writes either the note or the numbers,
 * never both, so a summary with too few trades carries only paths, method and note.
 */
#include "quant/monte_carlo.hpp"

#include "market/bars.hpp"
#include "quant/statistics.hpp"

#include <algorithm>

namespace selmora::demo::quant {

void to_json(nlohmann::json& j, const MonteCarloSummary& m) {
    j = nlohmann::json{{"paths", m.paths}, {"method", m.method}};
    if (m.note) {
        j["note"] = *m.note;
        return;
    }
    j["total_return"] = m.total_return;
    j["prob_loss"] = m.prob_loss;
    j["max_drawdown"] = m.max_drawdown;
}

MonteCarloSummary monte_carlo(const Column& trade_returns, int paths, std::uint64_t seed) {
    MonteCarloSummary out;
    out.paths = paths;
    out.method = "Bootstrap: " + std::to_string(paths) + " paths, each drawing the backtest's " +
                 std::to_string(trade_returns.size()) +
                 " trades with replacement and compounding them in the drawn order";
    // Below the minimum the percentiles keep their zero defaults, and only the note is serialised.
    if (trade_returns.size() < min_monte_carlo_trades) {
        out.note = "The backtest made " + std::to_string(trade_returns.size()) + " trades; at least " +
                   std::to_string(min_monte_carlo_trades) + " are needed to resample.";
        return out;
    }
    const std::size_t n = trade_returns.size();
    Column totals(static_cast<std::size_t>(paths)), drawdowns(static_cast<std::size_t>(paths));
    market::Stream stream(seed);
    int losses = 0;
    for (std::size_t p = 0; p < totals.size(); ++p) {
        double equity = 1, peak = 1, deepest = 0;
        for (std::size_t k = 0; k < n; ++k) {
            // A uniform draw scaled by n and truncated gives the trade index: with n = 8, a draw
            // of 0.3 picks trade 2. The min keeps a product equal to n on the last trade.
            const auto pick = static_cast<std::size_t>(stream.uniform() * static_cast<double>(n));
            equity *= 1 + trade_returns[std::min(pick, n - 1)];
            peak = std::max(peak, equity);
            // Drawdown is measured against the running peak, which starts at 1, so a path that
            // first falls to 0.9 records -0.1. The deepest value stays at 0 or below.
            deepest = std::min(deepest, equity / peak - 1);
        }
        totals[p] = equity - 1;
        drawdowns[p] = deepest;
        // A path counts as a loss only when its final equity is under the start; ending exactly at
        // 1 does not count.
        losses += equity < 1;
    }
    std::sort(totals.begin(), totals.end());
    std::sort(drawdowns.begin(), drawdowns.end());
    out.total_return = {quantile(totals, 0.05), quantile(totals, 0.25), quantile(totals, 0.50),
                        quantile(totals, 0.75), quantile(totals, 0.95)};
    out.prob_loss = static_cast<double>(losses) / paths;
    // Drawdowns are negative, so the 5th percentile is the deeper, worse case and the median is
    // the typical one.
    out.max_drawdown = {quantile(drawdowns, 0.50), quantile(drawdowns, 0.05)};
    return out;
}

} // namespace selmora::demo::quant
