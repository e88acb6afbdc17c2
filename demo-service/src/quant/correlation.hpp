#pragma once
// Correlation of daily returns between symbols, over the days every one of them traded.
#include "quant/model.hpp"

#include <optional>
#include <string>

namespace selmora::demo::quant {

struct CorrelationResult {
    std::optional<std::string> note; // present when there is no matrix
    std::vector<std::string> symbols;
    std::vector<std::vector<double>> matrix;
    double mean_pairwise = 0;
    int n = 0; // common days with a return
    std::string method;
};
void to_json(nlohmann::json& j, const CorrelationResult& r);

// Fewest common daily returns for a matrix.
inline constexpr int min_correlation_days = 20;

// Pearson correlation of close-to-close returns between consecutive common days in [from, through].
CorrelationResult correlation_matrix(const std::vector<Series>& series, DayNumber from, DayNumber through);

} // namespace selmora::demo::quant
