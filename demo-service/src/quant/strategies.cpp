/*
 * Builds the catalogue of seven daily strategies once, checks and completes parameter sets against
 * it, and turns a strategy, a price series and a parameter set into per-bar entry and exit flags
 * plus a stop distance. The Selmora Core strategy reads its indicators from a CoreColumns bundle
 * that core_columns builds once per series, so every set in a parameter grid only re-thresholds
 * the same columns. core_analysis explains the same Core decision on a single bar as pass/fail
 * layers and weighted factors. strategy_signals makes the exit win over the entry and blocks
 * entries during warm-up.
 */
#include "quant/strategies.hpp"

#include "quant/statistics.hpp"
#include "quant/wording.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace selmora::demo::quant {
namespace {

std::string signed_percent(double fraction, int decimals = 1) {
    return (fraction >= 0 ? "+" : "") + fixed(fraction * 100, decimals) + "%";
}

// Rounds a numeric parameter to the nearest whole bar count; the name must be present in p, which
// with_defaults guarantees for every descriptor parameter.
std::size_t period(const Params& p, const char* name) {
    return static_cast<std::size_t>(std::lround(p.at(name)));
}

// Each descriptor lists key, title, family, description, entry rule, exit rule, risk notes, data
// needs, a warm-up placeholder and the parameters in display order. Each ParamSpec gives label,
// min, max, default and whether the value must be whole. The warm-up values written here are
// overwritten by warmup_of in strategies().
std::vector<StrategyDescriptor> build() {
    const std::vector<std::string> daily_ohlcv{"daily OHLCV bars"};
    // Every strategy shares the same ATR stop parameter, range 1 to 6 and fractional; only the
    // default differs per strategy.
    auto atr_param = [](double fallback) {
        return std::pair<std::string, ParamSpec>{"atr_stop",
                                                 {"Stop distance (× ATR 14)", 1, 6, fallback, false}};
    };
    return {
        {"selmora_core",
         "Selmora Core (layered)",
         "layered_trend",
         "Five measured layers must all agree: the long trend is up, momentum is positive, the price is not "
         "stretched, volatility is not in its top range and buyers are in control. Weights are fixed, not "
         "fitted.",
         "Close above the 200-day average with the 50-day above it, positive momentum, RSI below the "
         "ceiling, 21-day volatility below its 1-year percentile cap, close above the 20-day VWAP, and the "
         "exit not holding (a close below the 50-day average is never an entry)",
         "Close below the 50-day average, or the ATR stop",
         {"stop at entry − atr_stop × ATR 14", "risk per trade sizes the position from the stop",
          "never more than the cash on hand"},
         {"daily OHLCV bars", "about 275 bars of history"},
         core_warmup_bars,
         {{"momentum_days", {"Momentum lookback (days)", 21, 126, 63, true}},
          {"rsi_max", {"RSI ceiling", 55, 85, 70, false}},
          {"vol_pct_max", {"Volatility percentile cap", 50, 100, 80, false}},
          atr_param(3)}},
        {"trend_ema",
         "EMA trend",
         "trend_following",
         "Holds while the fast exponential average is above the slow one.",
         "Fast EMA above slow EMA",
         "Fast EMA below slow EMA, or the ATR stop",
         {"stop at entry − atr_stop × ATR 14", "fast period must be below slow period"},
         daily_ohlcv,
         0,
         {{"fast", {"Fast EMA (days)", 5, 50, 20, true}},
          {"slow", {"Slow EMA (days)", 20, 200, 50, true}},
          atr_param(3)}},
        {"donchian_breakout",
         "Donchian breakout",
         "breakout",
         "Buys a close above the highest high of the entry window; sells a close below the lowest low of the "
         "exit window (the turtle rule).",
         "Close above the highest high of the last `entry_days` bars",
         "Close below the lowest low of the last `exit_days` bars, or the ATR stop",
         {"stop at entry − atr_stop × ATR 14"},
         daily_ohlcv,
         0,
         {{"entry_days", {"Entry window (days)", 10, 120, 55, true}},
          {"exit_days", {"Exit window (days)", 5, 60, 20, true}},
          atr_param(2)}},
        {"ts_momentum",
         "Time-series momentum",
         "momentum",
         "Holds while the stock's own return over the lookback is positive.",
         "Return over `lookback` days above zero",
         "Return over `lookback` days at or below zero, or the ATR stop",
         {"stop at entry − atr_stop × ATR 14"},
         daily_ohlcv,
         0,
         {{"lookback", {"Lookback (days)", 21, 252, 126, true}}, atr_param(3)}},
        {"rsi_reversion",
         "RSI mean reversion",
         "mean_reversion",
         "Buys short-term weakness inside a long uptrend and sells the bounce.",
         "RSI below `oversold` while the close is above the 200-day average",
         "RSI above `exit_level`, or the ATR stop",
         {"stop at entry − atr_stop × ATR 14", "only in a long uptrend"},
         daily_ohlcv,
         0,
         {{"rsi_period", {"RSI period (days)", 2, 30, 14, true}},
          {"oversold", {"Oversold level", 5, 45, 30, false}},
          {"exit_level", {"Exit level", 40, 80, 55, false}},
          atr_param(2.5)}},
        {"macd_trend",
         "MACD trend",
         "trend_following",
         "Holds while the MACD line is above its signal line.",
         "MACD histogram above zero",
         "MACD histogram below zero, or the ATR stop",
         {"stop at entry − atr_stop × ATR 14", "fast period must be below slow period"},
         daily_ohlcv,
         0,
         {{"fast", {"Fast EMA (days)", 5, 20, 12, true}},
          {"slow", {"Slow EMA (days)", 20, 60, 26, true}},
          {"signal", {"Signal EMA (days)", 5, 15, 9, true}},
          atr_param(3)}},
        {"bollinger_reversion",
         "Bollinger mean reversion",
         "mean_reversion",
         "Buys a close below the lower band and sells at the middle band.",
         "Close below the lower Bollinger band",
         "Close at or above the middle band, or the ATR stop",
         {"stop at entry − atr_stop × ATR 14"},
         daily_ohlcv,
         0,
         {{"period", {"Band period (days)", 10, 50, 20, true}},
          {"width", {"Band width (standard deviations)", 1, 3, 2, false}},
          atr_param(2.5)}},
    };
}

// Warm-up of the non-core strategies at their widest parameters plus the ATR.
int warmup_of(const StrategyDescriptor& d) {
    // Core has a fixed warm-up because its 200-day average and one-year volatility percentile do
    // not show up as a single integer default.
    if (d.key == "selmora_core")
        return core_warmup_bars;
    // Starts at 14, the ATR period, so the stop is always covered. Only whole-number defaults
    // count, because those are the periods; RSI levels, band widths and atr_stop are flagged
    // fractional. Example: trend_ema defaults fast 20 and slow 50 give 50 + 1 = 51; macd_trend's
    // 12, 26 and 9 give 27.
    int widest = 14;
    for (const auto& [name, spec] : d.params)
        if (spec.integer)
            widest = std::max(widest, static_cast<int>(spec.default_value));
    return widest + 1;
}

// Rolling percentile rank of each value within the last `window` values (itself included): the
// values are ranked once, and a Fenwick tree counts the window's members at or below a rank, so a
// column costs O(n log n).
Column rolling_percentile(const Column& x, std::size_t window) {
    // Every output starts as NaN and stays NaN until a full window of consecutive finite values
    // has been seen.
    const std::size_t n = x.size();
    Column out(n, nan);
    // Dense ranks from one sort of the indices: equal values share a rank.
    std::vector<std::size_t> order;
    // Non-finite values are left out of the ranking and keep rank 0, which never enters the tree.
    for (std::size_t i = 0; i < n; ++i)
        if (std::isfinite(x[i]))
            order.push_back(i);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return x[a] < x[b]; });
    std::vector<std::size_t> ranks(n, 0);
    std::size_t level = 0;
    // Dense ranking: values 2.0, 1.0, 2.0, 3.0 get ranks 2, 1, 2, 3, so counting ranks at or below
    // a value counts ties as at or below.
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (k == 0 || x[order[k]] != x[order[k - 1]])
            ++level;
        ranks[order[k]] = level;
    }
    // The Fenwick tree is 1-based, and index 0 is unused, which is why rank 0 can mark excluded
    // values.
    std::vector<int> tree(level + 1, 0);
    auto rank = [&](std::size_t i) { return ranks[i]; };
    // For an unsigned index, at & (~at + 1) isolates the lowest set bit. add climbs to every node
    // covering the rank, and count_to sums the prefix of ranks 1 through at.
    auto add = [&](std::size_t at, int delta) {
        for (; at < tree.size(); at += at & (~at + 1))
            tree[at] += delta;
    };
    auto count_to = [&](std::size_t at) {
        int total = 0;
        for (; at > 0; at -= at & (~at + 1))
            total += tree[at];
        return total;
    };
    std::size_t first = 0; // first index inside the window
    for (std::size_t i = 0; i < n; ++i) {
        // A non-finite value breaks the window: every member still counted is removed and the
        // window restarts after this bar, so a full window of finite values is needed again before
        // the next output.
        if (!std::isfinite(x[i])) {
            for (std::size_t j = first; j < i; ++j)
                add(rank(j), -1);
            first = i + 1;
            continue;
        }
        add(rank(i), 1);
        // Once the window holds one value too many, the oldest is removed, keeping exactly
        // `window` members.
        if (i - first + 1 > window)
            add(rank(first++), -1);
        // Output only for a full window. Example: window 4 holding values 1, 3, 2, 3 at the latest
        // bar has four members at or below 3, giving 100.
        if (i - first + 1 == window)
            out[i] = 100.0 * count_to(rank(i)) / static_cast<double>(window);
    }
    return out;
}

// The stop distance is atr_stop times Wilder's 14-bar ATR; bars where the ATR is NaN stay NaN, and
// strategy_signals reads that NaN as "no entry yet".
Column atr_stop(const Series& s, const Params& p) {
    Column distance = atr_wilder(s.h, s.l, s.c, 14);
    const double k = p.at("atr_stop");
    for (double& d : distance)
        d *= k;
    return distance;
}

std::uint8_t flag(bool b) {
    return b ? 1 : 0;
}

} // namespace

// The parameters become an object keyed by name; nlohmann::json keeps object keys sorted, so they
// serialise alphabetically rather than in display order.
void to_json(nlohmann::json& j, const StrategyDescriptor& d) {
    nlohmann::json params = nlohmann::json::object();
    for (const auto& [name, spec] : d.params)
        params[name] = spec;
    j = nlohmann::json{{"key", d.key},
                       {"title", d.title},
                       {"family", d.family},
                       {"description", d.description},
                       {"entry_rule", d.entry_rule},
                       {"exit_rule", d.exit_rule},
                       {"risk", d.risk},
                       {"data", d.data},
                       {"warmup_bars", d.warmup_bars},
                       {"params", params}};
}

// Factors go into a sorted-key object as well; their names are chosen so that alphabetical order
// matches the fixed list order.
void to_json(nlohmann::json& j, const CoreAnalysis& a) {
    nlohmann::json factors = nlohmann::json::object();
    for (const auto& [name, factor] : a.factors)
        factors[name] = factor;
    j = nlohmann::json{{"entry", a.entry}, {"exit", a.exit}, {"layers", a.layers}, {"factors", factors}};
}

// Function-local static: built on first call and initialised once even under concurrent first
// calls. Warm-ups are filled after build() because warmup_of reads the finished parameter lists.
const std::vector<StrategyDescriptor>& strategies() {
    static const std::vector<StrategyDescriptor> all = [] {
        auto list = build();
        for (auto& d : list)
            d.warmup_bars = warmup_of(d);
        return list;
    }();
    return all;
}

// Linear search over the catalogue; the returned pointer points into the static vector and stays
// valid for the program's life, or is null for an unknown key.
const StrategyDescriptor* find_strategy(std::string_view key) {
    for (const auto& d : strategies())
        if (d.key == key)
            return &d;
    return nullptr;
}

// Only the descriptor's parameter names are copied, so names unknown to it are dropped and the
// result is always complete. Example: trend_ema with {fast: 10} gives fast 10, slow 50, atr_stop
// 3.
Params with_defaults(const StrategyDescriptor& d, const Params& given) {
    Params out;
    for (const auto& [name, spec] : d.params) {
        const auto it = given.find(name);
        out[name] = it != given.end() ? it->second : spec.default_value;
    }
    return out;
}

// Reports the first problem found, checking given names before the cross-parameter rules.
std::optional<ParamIssue> param_issue(const StrategyDescriptor& d, const Params& given) {
    for (const auto& [name, value] : given) {
        const auto spec =
            std::find_if(d.params.begin(), d.params.end(), [&](const auto& p) { return p.first == name; });
        if (spec == d.params.end())
            return ParamIssue{name, d.title + " has no parameter " + name + "."};
        const ParamSpec& p = spec->second;
        // Written as a negated range test so that NaN, which fails every comparison, is rejected
        // too; infinities fall outside the range. Whole bounds print without decimals: atr_stop 7
        // gives "atr_stop must be between 1 and 6."
        if (!(value >= p.min && value <= p.max))
            return ParamIssue{name, name + " must be between " + fixed(p.min, p.min == std::floor(p.min) ? 0 : 1) +
                                        " and " + fixed(p.max, p.max == std::floor(p.max) ? 0 : 1) + "."};
        if (p.integer && value != std::floor(value))
            return ParamIssue{name, name + " must be a whole number."};
    }
    // Cross checks compare against defaults for whatever was not given. The named parameter is the
    // given one, with fast preferred when both are given. Example: trend_ema with only slow = 20
    // meets the default fast 20, fails "below", and names slow.
    const Params full = with_defaults(d, given);
    if (full.count("fast") && full.count("slow") && !(full.at("fast") < full.at("slow")))
        return ParamIssue{given.count("fast") ? "fast" : "slow", "fast must be below slow."};
    if (full.count("oversold") && full.count("exit_level") && !(full.at("oversold") < full.at("exit_level")))
        return ParamIssue{given.count("oversold") ? "oversold" : "exit_level",
                          "oversold must be below exit_level."};
    return std::nullopt;
}

// A value equal to its default is not a customisation, and names the descriptor does not have are
// ignored.
bool customizes(const StrategyDescriptor& d, const Params& given) {
    for (const auto& [name, spec] : d.params) {
        const auto it = given.find(name);
        if (it != given.end() && it->second != spec.default_value)
            return true;
    }
    return false;
}

std::vector<Params> parameter_grid(const StrategyDescriptor& d) {
    // Two parameters, three values each: nine sets, small enough that the deflated Sharpe's
    // charge for trials stays meaningful.
    std::vector<std::pair<std::string, std::vector<double>>> axes;
    // Every grid value lies inside its ParamSpec range, and each pair keeps fast below slow and
    // oversold below exit_level, so no grid set breaks param_issue's rules. An unknown key leaves
    // axes empty, and the grid is then the single default set.
    if (d.key == "selmora_core")
        axes = {{"rsi_max", {65, 70, 80}}, {"atr_stop", {2, 3, 4}}};
    else if (d.key == "trend_ema")
        axes = {{"fast", {10, 20, 30}}, {"slow", {50, 100, 150}}};
    else if (d.key == "donchian_breakout")
        axes = {{"entry_days", {20, 55, 100}}, {"exit_days", {10, 20, 40}}};
    else if (d.key == "ts_momentum")
        axes = {{"lookback", {63, 126, 252}}, {"atr_stop", {2, 3, 4}}};
    else if (d.key == "rsi_reversion")
        axes = {{"oversold", {20, 30, 40}}, {"exit_level", {50, 55, 65}}};
    else if (d.key == "macd_trend")
        axes = {{"fast", {8, 12, 16}}, {"slow", {26, 35, 50}}};
    else if (d.key == "bollinger_reversion")
        axes = {{"period", {15, 20, 30}}, {"width", {1.5, 2, 2.5}}};
    // Cartesian expansion starting from one complete default set: each axis triples the grid, 1 to
    // 3 to 9. The first axis varies slowest, so set k takes first-axis value k / 3 and second-axis
    // value k % 3, and the other parameters keep their defaults.
    std::vector<Params> grid{with_defaults(d, {})};
    for (const auto& [name, values] : axes) {
        std::vector<Params> next;
        for (const Params& base : grid)
            for (double v : values) {
                Params p = base;
                p[name] = v;
                next.push_back(std::move(p));
            }
        grid = std::move(next);
    }
    return grid;
}

CoreColumns core_columns(const Series& s) {
    CoreColumns k;
    k.sma50 = sma(s.c, 50);
    k.sma200 = sma(s.c, 200);
    k.rsi14 = rsi_wilder(s.c, 14);
    k.atr14 = atr_wilder(s.h, s.l, s.c, 14);
    k.vwap20 = vwap(s.h, s.l, s.c, s.v, 20);
    // Bar 0 has no previous close, so its return stays NaN; aligning each return with the bar it
    // ends on keeps the rolling volatility at bar i using closes through i only.
    Column by_bar(s.size(), nan); // log return ending at each bar
    for (std::size_t i = 1; i < s.size(); ++i)
        by_bar[i] = std::log(s.c[i] / s.c[i - 1]);
    // Percentile rank of 21-bar annualised volatility within its last 252 values; NaN until both
    // windows are filled.
    k.vol_pct = rolling_percentile(rolling_vol(by_bar, 21), 252);
    // Only the default 63-day momentum is precomputed. The Core grid does not vary momentum_days,
    // so every grid set reuses it, and any other lookback is built on demand by momentum_column.
    k.momentum.emplace(63, momentum(s.c, 63));
    return k;
}

namespace {
// The momentum column of `lookback`: precomputed for the default, else made in `scratch`.
const Column& momentum_column(const Series& s, const CoreColumns& k, int lookback, Column& scratch) {
    // The returned reference points either into k or into scratch, so the caller must keep scratch
    // alive while it reads the column.
    const auto it = k.momentum.find(lookback);
    if (it != k.momentum.end())
        return it->second;
    scratch = momentum(s.c, static_cast<std::size_t>(lookback));
    return scratch;
}

// Non-finite inputs come out as NaN rather than being clamped, so a missing indicator shows as
// missing instead of as ±1.
double clamp_unit(double v) {
    return std::isfinite(v) ? std::clamp(v, -1.0, 1.0) : nan;
}
} // namespace

std::optional<CoreAnalysis> core_analysis(const Series& s, const CoreColumns& k, std::size_t i,
                                          const Params& p) {
    // Out-of-range bars and bars with fewer than core_warmup_bars bars up to and including them
    // give no analysis; index 274 is the first bar analysed.
    if (i >= s.size() || i + 1 < static_cast<std::size_t>(core_warmup_bars))
        return std::nullopt;
    const int lookback = static_cast<int>(std::lround(p.at("momentum_days")));
    const double close = s.c[i], sma50 = k.sma50[i], sma200 = k.sma200[i], rsi = k.rsi14[i],
                 vwap20 = k.vwap20[i], vol_pct = k.vol_pct[i];
    Column scratch;
    const double mom = momentum_column(s, k, lookback, scratch)[i];
    const double rsi_max = p.at("rsi_max"), vol_cap = p.at("vol_pct_max");

    CoreAnalysis a;
    // Each layer is a strict or inclusive comparison, so a NaN indicator fails its layer: any
    // comparison with NaN is false.
    const bool trend = close > sma200 && sma50 > sma200;
    a.layers.push_back({"Trend", trend,
                        "close " + fixed(close, 2) + " is " + signed_percent(close / sma200 - 1) +
                            " from the 200-day average; 50-day " + (sma50 > sma200 ? "above" : "below") +
                            " 200-day"});
    const bool momentum_ok = mom > 0;
    a.layers.push_back({"Momentum", momentum_ok,
                        std::to_string(lookback) + "-day return " + signed_percent(mom) + " (needs > 0)"});
    const bool not_stretched = rsi < rsi_max;
    a.layers.push_back({"Not stretched", not_stretched,
                        "RSI 14 at " + fixed(rsi, 1) + " (ceiling " + fixed(rsi_max, 0) + ")"});
    const bool calm = vol_pct <= vol_cap;
    a.layers.push_back({"Volatility regime", calm,
                        "21-day volatility at the " + fixed(vol_pct, 0) + "th percentile of the year (cap " +
                            fixed(vol_cap, 0) + ")"});
    const bool buyers = close > vwap20;
    a.layers.push_back({"Participation", buyers,
                        "close " + signed_percent(close / vwap20 - 1) + " against the 20-day VWAP"});
    // The exit wins, as in strategy_signals: every layer may pass while the close is under the
    // 50-day average, and that bar is no entry.
    a.exit = close < sma50;
    a.entry = trend && momentum_ok && not_stretched && calm && buyers && !a.exit;
    // Each factor maps its measured quantity onto −1…1 with a fixed scale; weights sum to 1.
    a.factors = {
        {"momentum", {num(clamp_unit(mom / 0.20)), 0.25}},
        {"participation", {num(clamp_unit((close / vwap20 - 1) / 0.05)), 0.10}},
        {"stretch", {num(clamp_unit((rsi_max - rsi) / 30)), 0.15}},
        {"trend", {num(clamp_unit((close / sma200 - 1) / 0.15)), 0.30}},
        {"volatility", {num(clamp_unit((50 - vol_pct) / 50)), 0.20}},
    };
    return a;
}

Signals strategy_signals(const StrategyDescriptor& d, const Series& s, const Params& p,
                         const CoreColumns* core) {
    const std::size_t n = s.size();
    Signals out;
    out.entry.assign(n, 0);
    out.exit.assign(n, 0);
    out.warmup = static_cast<std::size_t>(d.warmup_bars);
    const std::string& key = d.key;
    // Core reads the shared CoreColumns when given; otherwise it builds its own for this call, and
    // `own` outlives every use because the branch returns before leaving this scope.
    if (key == "selmora_core") {
        CoreColumns own;
        if (!core) {
            own = core_columns(s);
            core = &own;
        }
        const CoreColumns& k = *core;
        Column scratch;
        const Column& mom =
            momentum_column(s, k, static_cast<int>(std::lround(p.at("momentum_days"))), scratch);
        const double rsi_max = p.at("rsi_max"), vol_cap = p.at("vol_pct_max"), stop = p.at("atr_stop");
        out.stop_distance.assign(n, nan);
        // Starts at warmup − 1, the same first bar core_analysis accepts. Earlier bars keep entry
        // 0, exit 0 and a NaN stop. This branch returns before the shared mask below, so it
        // applies the exit-wins rule inline.
        for (std::size_t i = out.warmup > 0 ? out.warmup - 1 : 0; i < n; ++i) {
            const double c = s.c[i];
            // The exit wins here too (see below).
            out.exit[i] = flag(c < k.sma50[i]);
            out.entry[i] = flag(!out.exit[i] && c > k.sma200[i] && k.sma50[i] > k.sma200[i] && mom[i] > 0 &&
                                k.rsi14[i] < rsi_max && k.vol_pct[i] <= vol_cap && c > k.vwap20[i]);
            out.stop_distance[i] = stop * k.atr14[i];
        }
        return out;
    }
    // Every other strategy gets the ATR stop before its branch. Each branch then replaces the
    // descriptor's default-based warm-up with one computed from the actual parameters, floored at
    // 15 to cover the ATR.
    out.stop_distance = atr_stop(s, p);
    if (key == "trend_ema") {
        const Column fast = ema(s.c, period(p, "fast")), slow = ema(s.c, period(p, "slow"));
        out.warmup = std::max<std::size_t>(period(p, "slow"), 15);
        for (std::size_t i = 0; i < n; ++i) {
            // Equal EMAs, or NaN EMAs during warm-up, give neither entry nor exit.
            out.entry[i] = flag(fast[i] > slow[i]);
            out.exit[i] = flag(fast[i] < slow[i]);
        }
    } else if (key == "donchian_breakout") {
        const Column upper = highest_before(s.h, period(p, "entry_days")),
                     lower = lowest_before(s.l, period(p, "exit_days"));
        // The extra bar beyond entry_days lets the entry channel fill before the first decision.
        out.warmup = std::max<std::size_t>(period(p, "entry_days") + 1, 15);
        for (std::size_t i = 0; i < n; ++i) {
            out.entry[i] = flag(s.c[i] > upper[i]);
            out.exit[i] = flag(s.c[i] < lower[i]);
        }
    } else if (key == "ts_momentum") {
        const Column mom = momentum(s.c, period(p, "lookback"));
        out.warmup = std::max<std::size_t>(period(p, "lookback") + 1, 15);
        for (std::size_t i = 0; i < n; ++i) {
            // For a finite return exactly one flag is set, and a flat return of zero counts as an
            // exit; a NaN return sets neither.
            out.entry[i] = flag(mom[i] > 0);
            out.exit[i] = flag(mom[i] <= 0);
        }
    } else if (key == "rsi_reversion") {
        const Column rsi = rsi_wilder(s.c, period(p, "rsi_period")), trend = sma(s.c, 200);
        // Fixed at 201 because the 200-day trend average outlasts any allowed RSI period (at most
        // 30).
        out.warmup = 201;
        for (std::size_t i = 0; i < n; ++i) {
            out.entry[i] = flag(rsi[i] < p.at("oversold") && s.c[i] > trend[i]);
            out.exit[i] = flag(rsi[i] > p.at("exit_level"));
        }
    } else if (key == "macd_trend") {
        const Macd m = macd(s.c, period(p, "fast"), period(p, "slow"), period(p, "signal"));
        // No 15-bar floor is needed here: the smallest allowed slow plus signal is 20 + 5 = 25;
        // defaults give 26 + 9 = 35.
        out.warmup = period(p, "slow") + period(p, "signal");
        for (std::size_t i = 0; i < n; ++i) {
            out.entry[i] = flag(m.hist[i] > 0);
            out.exit[i] = flag(m.hist[i] < 0);
        }
    } else if (key == "bollinger_reversion") {
        const Bollinger b = bollinger(s.c, period(p, "period"), p.at("width"));
        out.warmup = std::max<std::size_t>(period(p, "period"), 15);
        for (std::size_t i = 0; i < n; ++i) {
            out.entry[i] = flag(s.c[i] < b.lower[i]);
            // A close exactly on the middle band already exits.
            out.exit[i] = flag(s.c[i] >= b.middle[i]);
        }
    }
    // A decision needs every input: no entry while the stop is still warming up. And the exit wins:
    // no entry is taken on a bar where the same rules would sell, so a strategy never buys what
    // it would sell at the same open.
    for (std::size_t i = 0; i < n; ++i)
        if (i < out.warmup || !std::isfinite(out.stop_distance[i]) || out.exit[i])
            out.entry[i] = 0;
    return out;
}

} // namespace selmora::demo::quant
