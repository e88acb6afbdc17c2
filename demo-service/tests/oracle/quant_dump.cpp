// Prints what the quantitative engine computes on the bars of a JSON file, for the oracle script
// beside this file to compare against independent implementations.
// Input: {"series": [{"symbol", "bars": [{"o","h","l","c","v"}…]}…]}; the first series is the subject.
#include "quant/backtest.hpp"
#include "quant/correlation.hpp"
#include "quant/indicators.hpp"
#include "quant/statistics.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <iostream>

using namespace selmora::demo::quant;

namespace {

// Converts a column to a JSON array; NaN and infinities have no JSON number, so positions an
// indicator leaves non-finite are written as null.
nlohmann::json column(const Column& x) {
    nlohmann::json out = nlohmann::json::array();
    for (double v : x)
        out.push_back(std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr));
    return out;
}

// Builds a Series from a bars array. The input carries no dates, so days are consecutive integers
// from first_day, and at() throws on a missing field.
Series read_series(const nlohmann::json& j, DayNumber first_day) {
    Series s;
    s.symbol = j.at("symbol").get<std::string>();
    DayNumber day = first_day;
    for (const auto& b : j.at("bars")) {
        s.day.push_back(day++);
        s.o.push_back(b.at("o"));
        s.h.push_back(b.at("h"));
        s.l.push_back(b.at("l"));
        s.c.push_back(b.at("c"));
        s.v.push_back(b.at("v"));
    }
    return s;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: quant_dump <bars.json>\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    // A malformed file makes parse throw, and nothing catches it here, so the program ends with an
    // exception.
    const nlohmann::json input = nlohmann::json::parse(in);
    std::vector<Series> all;
    for (const auto& j : input.at("series"))
        all.push_back(read_series(j, 20000));
    // The first series is the subject of every indicator and statistic below.
    const Series& s = all.front();

    nlohmann::json out;
    out["sma20"] = column(sma(s.c, 20));
    out["ema12"] = column(ema(s.c, 12));
    out["ema26"] = column(ema(s.c, 26));
    out["rsi14"] = column(rsi_wilder(s.c, 14));
    out["atr14"] = column(atr_wilder(s.h, s.l, s.c, 14));
    const Macd m = macd(s.c, 12, 26, 9);
    out["macd"] = column(m.macd);
    out["macd_signal"] = column(m.signal);
    out["macd_hist"] = column(m.hist);
    const Bollinger b = bollinger(s.c, 20, 2);
    out["bb_upper"] = column(b.upper);
    out["bb_lower"] = column(b.lower);
    out["bb_pct_b"] = column(b.pct_b);
    out["vwap20"] = column(vwap(s.h, s.l, s.c, s.v, 20));
    out["momentum20"] = column(momentum(s.c, 20));
    out["mfi14"] = column(mfi(s.h, s.l, s.c, s.v, 14));
    out["highest20"] = column(highest_before(s.h, 20));
    out["lowest20"] = column(lowest_before(s.l, 20));

    const Column r = log_returns(s.c);
    const TrendFit trend = log_trend(s.c, 63);
    const NormalityTest jb = jarque_bera(r);
    // The second series stands in for the market in beta and Spearman; at(1) throws when the file
    // holds only one series.
    const Column market_r = log_returns(all.at(1).c);
    const BetaFit beta = beta_against(r, market_r);
    // The +3 on the excess kurtosis turns it back into plain kurtosis for the probabilistic Sharpe
    // call.
    out["stats"] = {
        {"mean", mean(r)},
        {"sd", sample_sd(r)},
        {"skew", skewness(r)},
        {"excess_kurtosis", excess_kurtosis(r)},
        {"q05", quantile(r, 0.05)},
        {"q50", quantile(r, 0.5)},
        {"q95", quantile(r, 0.95)},
        {"realized21", realized_vol(r, 21)},
        {"ewma94", ewma_vol(r, 0.94)},
        {"parkinson21", parkinson_vol(s.h, s.l, 21)},
        {"trend_slope", trend.slope},
        {"trend_t", trend.t_stat},
        {"trend_p", trend.p_value},
        {"jb_stat", jb.statistic},
        {"jb_p", jb.p_value},
        {"acf1", autocorrelation(r, 1)},
        {"ljung_box10_p", ljung_box_p(r, 10)},
        {"beta", beta.beta},
        {"beta_correlation", beta.correlation},
        {"spearman", spearman(r, market_r)},
        {"psr", probabilistic_sharpe(0.05, 0, r.size(), skewness(r), excess_kurtosis(r) + 3)},
        {"expected_max_sharpe_10", expected_max_sharpe(10, 1.0)},
        {"expected_max_sharpe_100", expected_max_sharpe(100, 0.25)},
    };
    // A window from day 0 through 2^30 (1,073,741,824) covers every day number, so all bars go
    // into the matrix.
    const CorrelationResult c = correlation_matrix(all, 0, 1 << 30);
    out["correlation"] = c.matrix;
    std::cout << out.dump() << '\n';
    return 0;
}
