/*
 * Turns market bars into a column-oriented Series, cuts a Series to a date range, and writes the
 * result records whose JSON mapping is hand-written. slice works by binary search over the day
 * column, so it expects the ascending order make_series keeps from its input.
 */
#include "quant/model.hpp"

#include <algorithm>

namespace selmora::demo::quant {

Series make_series(std::string symbol, const std::vector<market::Bar>& bars) {
    Series s;
    s.symbol = std::move(symbol);
    const std::size_t n = bars.size();
    s.day.reserve(n);
    for (auto* column : {&s.o, &s.h, &s.l, &s.c, &s.v})
        column->reserve(n);
    for (const market::Bar& b : bars) {
        s.day.push_back(b.day);
        s.o.push_back(b.o);
        s.h.push_back(b.h);
        s.l.push_back(b.l);
        s.c.push_back(b.c);
        // Volume becomes a double so it can feed the same Column functions as prices.
        s.v.push_back(static_cast<double>(b.v));
    }
    return s;
}

// Both ends are inclusive. When no bar falls in the range, or from is after through, the result
// keeps the symbol but has empty columns.
Series slice(const Series& s, DayNumber from, DayNumber through) {
    const auto begin =
        static_cast<std::size_t>(std::lower_bound(s.day.begin(), s.day.end(), from) - s.day.begin());
    const auto end =
        static_cast<std::size_t>(std::upper_bound(s.day.begin(), s.day.end(), through) - s.day.begin());
    Series out;
    out.symbol = s.symbol;
    if (begin >= end)
        return out;
    auto cut = [&](const auto& column) {
        // decltype keeps each column's own element type, DayNumber for days and double for prices.
        return std::decay_t<decltype(column)>(column.begin() + static_cast<std::ptrdiff_t>(begin),
                                              column.begin() + static_cast<std::ptrdiff_t>(end));
    };
    out.day = cut(s.day);
    out.o = cut(s.o);
    out.h = cut(s.h);
    out.l = cut(s.l);
    out.c = cut(s.c);
    out.v = cut(s.v);
    return out;
}

// bars_held is left out of the document.
void to_json(nlohmann::json& j, const BacktestTrade& t) {
    j = nlohmann::json{{"symbol", t.symbol}, {"entry_t", t.entry_t},   {"exit_t", t.exit_t},
                       {"qty", t.qty},       {"entry_px", t.entry_px}, {"exit_px", t.exit_px},
                       {"pnl", t.pnl},       {"ret", t.ret},           {"reason", t.reason}};
}

void to_json(nlohmann::json& j, const BacktestResult& r) {
    j = nlohmann::json{{"title", r.title},
                       {"window", r.window},
                       {"metrics", r.metrics},
                       {"equity_curve", r.equity_curve},
                       {"benchmark_curve", r.benchmark_curve},
                       {"drawdown_curve", r.drawdown_curve},
                       {"trades", r.trades},
                       {"data_quality", r.data_quality},
                       {"caveats", r.caveats}};
}

void to_json(nlohmann::json& j, const ParamSpec& p) {
    // The integer flag is not written.
    j = nlohmann::json{{"label", p.label}, {"min", p.min}, {"max", p.max}, {"default", p.default_value}};
}

} // namespace selmora::demo::quant
