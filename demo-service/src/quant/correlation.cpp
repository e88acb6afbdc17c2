/*
 * Computes a Pearson correlation matrix of daily close-to-close returns for several series, over
 * the days all of them traded within a window, and turns it into JSON. correlation_matrix
 * intersects the day lists, builds a return matrix with one column per series, forms the sample
 * covariance with Eigen and scales it to correlations, also averaging each distinct pair. to_json
 * writes either the note that explains why no matrix was built or the matrix and its mean.
 */
#include "quant/correlation.hpp"

#include <Eigen/Dense>

#include <algorithm>
#include <unordered_map>

namespace selmora::demo::quant {

void to_json(nlohmann::json& j, const CorrelationResult& r) {
    j = nlohmann::json{{"symbols", r.symbols}, {"n", r.n}, {"method", r.method}};
    // A note means no matrix was computed, so matrix and mean_pairwise are left out.
    if (r.note) {
        j["note"] = *r.note;
        return;
    }
    j["matrix"] = r.matrix;
    j["mean_pairwise"] = r.mean_pairwise;
}

CorrelationResult correlation_matrix(const std::vector<Series>& series, DayNumber from, DayNumber through) {
    CorrelationResult r;
    r.method = "Pearson correlation of daily close-to-close returns over the days all symbols traded";
    for (const Series& s : series)
        r.symbols.push_back(s.symbol);
    if (series.size() < 2) {
        r.note = "Give at least two symbols to correlate.";
        return r;
    }
    // Days present in every series, within the window.
    std::vector<DayNumber> common;
    // set_intersection needs every series' day list in ascending order.
    for (DayNumber d : series.front().day)
        if (d >= from && d <= through)
            common.push_back(d);
    for (std::size_t k = 1; k < series.size(); ++k) {
        std::vector<DayNumber> next;
        std::set_intersection(common.begin(), common.end(), series[k].day.begin(), series[k].day.end(),
                              std::back_inserter(next));
        common = std::move(next);
    }
    // N common days give N − 1 returns, so min_correlation_days returns need one more day; n
    // reports the count of returns.
    if (common.size() < static_cast<std::size_t>(min_correlation_days) + 1) {
        r.n = common.size() > 0 ? static_cast<int>(common.size()) - 1 : 0;
        r.note = "Only " + std::to_string(r.n) + " common days with a return; at least " +
                 std::to_string(min_correlation_days) + " are needed.";
        return r;
    }
    const auto rows = static_cast<Eigen::Index>(common.size() - 1);
    const auto cols = static_cast<Eigen::Index>(series.size());
    Eigen::MatrixXd x(rows, cols);
    for (Eigen::Index k = 0; k < cols; ++k) {
        const Series& s = series[static_cast<std::size_t>(k)];
        std::size_t cursor = 0;
        double previous = 0;
        // Each common day is found in the series by moving a cursor forward; the first day only
        // seeds previous.
        for (std::size_t t = 0; t < common.size(); ++t) {
            while (s.day[cursor] < common[t])
                ++cursor;
            if (t > 0)
                x(static_cast<Eigen::Index>(t - 1), k) = s.c[cursor] / previous - 1;
            previous = s.c[cursor];
        }
    }
    // Centring each column and dividing by rows − 1 gives the sample covariance.
    const Eigen::MatrixXd centred = x.rowwise() - x.colwise().mean();
    const Eigen::MatrixXd covariance = centred.transpose() * centred / static_cast<double>(rows - 1);
    const Eigen::VectorXd sd = covariance.diagonal().cwiseSqrt();
    r.n = static_cast<int>(rows);
    r.matrix.assign(series.size(), std::vector<double>(series.size(), 0));
    double pair_sum = 0;
    int pairs = 0;
    for (Eigen::Index i = 0; i < cols; ++i)
        for (Eigen::Index j = 0; j < cols; ++j) {
            double c = 1; // a series is perfectly correlated with itself, even a flat one
            if (i != j) {
                const double denominator = sd(i) * sd(j);
                // Only the upper triangle is read. A flat series with zero spread correlates 0
                // with the others, and the clamp keeps rounding from passing ±1.
                c = denominator > 0
                        ? std::clamp(covariance(std::min(i, j), std::max(i, j)) / denominator, -1.0, 1.0)
                        : 0;
                // Counting only i < j takes each pair once; three symbols give three pairs.
                if (i < j) {
                    pair_sum += c;
                    ++pairs;
                }
            }
            r.matrix[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = c;
        }
    r.mean_pairwise = pairs ? pair_sum / pairs : 0;
    return r;
}

} // namespace selmora::demo::quant
