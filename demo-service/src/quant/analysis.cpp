/*
 * Builds the analysis report of one symbol from its daily bars and turns it into JSON. analyze
 * trims the series to at most 2520 bars and stops with a note below 60. It then fills, in order,
 * the technicals and stance, volatility, regime and trend, the up-frequency, the chart, support
 * and resistance, and anomalies. Next come the Selmora Core decision (which may pull the stance
 * back to neutral), the trade idea and each strategy's signal on the last bar. The advanced
 * statistics are computed only when asked for. The helpers in the anonymous namespace read the
 * trimmed series and return their parts, except agree_with_model, which edits the stance in place.
 */
#include "quant/analysis.hpp"

#include "quant/indicators.hpp"
#include "quant/wording.hpp"

#include <boost/math/distributions/beta.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace selmora::demo::quant {

// Writes state only when present, so a strategy with enough history has no state key at all.
void to_json(nlohmann::json& j, const StrategySignalRow& r) {
    j = nlohmann::json{{"key", r.key},
                       {"title", r.title},
                       {"entry_today", r.entry_today},
                       {"exit_today", r.exit_today},
                       {"stop_if_entered", r.stop_if_entered}};
    if (r.state)
        j["state"] = *r.state;
}

// The histogram key is left out when no histogram was built, which happens with fewer than 60
// returns.
void to_json(nlohmann::json& j, const Distribution& d) {
    j = nlohmann::json{{"mean_annual", d.mean_annual},
                       {"vol_annual", d.vol_annual},
                       {"skew", d.skew},
                       {"excess_kurtosis", d.excess_kurtosis},
                       {"var95_daily", d.var95_daily},
                       {"cvar95_daily", d.cvar95_daily},
                       {"worst_day", d.worst_day},
                       {"best_day", d.best_day},
                       {"normal_at_5pct", d.normal_at_5pct},
                       {"note", d.note}};
    if (d.histogram)
        j["histogram"] = {{"counts", d.histogram->counts}, {"edges", d.histogram->edges}};
}

// Three tiers follow how analyze fills the report. A report with too few bars carries only these
// five keys. A good one adds every part computed for all plans, and the advanced keys appear only
// when advanced_included is set.
void to_json(nlohmann::json& j, const AnalysisReport& r) {
    j = nlohmann::json{{"ok", r.ok},
                       {"note", r.note},
                       {"symbol", r.symbol},
                       {"bars", r.bars},
                       {"advanced_included", r.advanced_included}};
    if (!r.ok)
        return;
    j["as_of"] = r.as_of;
    j["data_quality"] = {{"warnings", r.data_quality_warnings}};
    j["technicals"] = r.technicals;
    j["stance"] = r.stance;
    j["regime"] = r.regime;
    j["trend"] = r.trend;
    j["volatility"] = r.volatility;
    j["probability"] = r.probability;
    j["chart"] = r.chart;
    j["support_resistance"] = r.support_resistance;
    if (r.thinking)
        j["thinking"] = *r.thinking;
    // core is written as null rather than left out when the layered model gave no answer, unlike
    // thinking, which is simply omitted.
    j["core"] = r.core ? nlohmann::json(*r.core) : nlohmann::json(nullptr);
    j["strategies"] = r.strategies;
    j["anomalies"] = r.anomalies;
    if (!r.advanced_included)
        return;
    if (r.distribution)
        j["distribution"] = *r.distribution;
    if (r.garch)
        j["garch"] = *r.garch;
    // hurst is written even when empty, while the optional advanced members are dropped when
    // unset.
    j["hurst"] = r.hurst;
    if (r.autocorrelation)
        j["autocorrelation"] = *r.autocorrelation;
    if (r.beta)
        j["beta"] = *r.beta;
    if (r.probability_in_regime)
        j["probability_in_regime"] = *r.probability_in_regime;
}

namespace {

// Takes a fraction: percent(0.625) formats 62.5 with no decimals and appends "%".
std::string percent(double fraction, int decimals = 0) {
    return fixed(fraction * 100, decimals) + "%";
}

// Example: round_to(3.14159, 2) scales to 314.159, rounds to 314 and returns 3.14.
double round_to(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

// Empty for an empty column; otherwise the last value, passed through num.
Num at_last(const Column& column) {
    return column.empty() ? std::nullopt : num(column.back());
}

// Both bounds are inclusive: 80 is already high and 20 already low, so only values strictly
// between them are normal. A NaN percentile gives "unknown", which later matches no past bar in
// the regime probability.
std::string regime_label(double vol_percentile) {
    if (!std::isfinite(vol_percentile))
        return "unknown";
    return vol_percentile >= 80   ? "high volatility"
           : vol_percentile <= 20 ? "low volatility"
                                  : "normal volatility";
}

// Share of `horizon`-bar forward returns above zero among the start bars `use` admits, with
// Wilson's 95 % interval on the effective count of non-overlapping windows.
struct UpFrequency {
    double p = nan;
    // Counts admitted starts, overlapping windows included.
    std::size_t windows = 0;
    double low = nan, high = nan;
};
// A start bar i counts only when i + horizon lies inside the column, so the last horizon bars
// never start a window, and a flat price is not a rise. Overlapping windows share most of their
// path, so the interval uses n = windows / horizon, at least 1. Example: 210 windows of 21 bars
// give n = 10, and p = 0.6 then yields a centre of about 0.572 and a half-width of about 0.26,
// roughly [0.31, 0.83].
template <class Admit> UpFrequency up_frequency(const Column& close, std::size_t horizon, Admit use) {
    UpFrequency f;
    std::size_t up = 0;
    for (std::size_t i = 0; i + horizon < close.size(); ++i)
        if (use(i)) {
            ++f.windows;
            up += close[i + horizon] > close[i];
        }
    // With no admitted start, windows is 0 and p and both bounds stay NaN; callers test for that.
    if (f.windows == 0)
        return f;
    f.p = static_cast<double>(up) / static_cast<double>(f.windows);
    const double n = std::max(1.0, static_cast<double>(f.windows) / static_cast<double>(horizon));
    const double z = normal_quantile(0.975);
    const double centre = (f.p + z * z / (2 * n)) / (1 + z * z / n);
    const double half = z / (1 + z * z / n) * std::sqrt(f.p * (1 - f.p) / n + z * z / (4 * n * n));
    // The bounds are clamped into [0, 1].
    f.low = std::max(0.0, centre - half);
    f.high = std::min(1.0, centre + half);
    return f;
}

// Swing highs and lows of the last year (five bars on each side), merged when within 1.5 %.
SupportResistance levels(const Series& s) {
    SupportResistance sr;
    sr.method = "Swing highs and lows of the last 252 bars (5 bars each side), merged within 1.5%";
    // Swings are searched for only in the last 252 bars. i stops five bars before the end because
    // a swing needs five later bars to confirm it; the left neighbours of the first candidates may
    // lie before the window.
    const std::size_t n = s.size(), span = 5, start = n > 252 ? n - 252 : 0;
    struct Cluster {
        double sum = 0;
        int touches = 0;
        double mean() const { return sum / touches; }
    };
    std::vector<Cluster> clusters;
    // Each price joins the first cluster whose running mean is within 1.5 % of it, so the result
    // depends on the order in which swings are met. A cluster's mean drifts as touches arrive. No
    // cluster is created with zero touches, so mean never divides by zero.
    auto add = [&](double price) {
        for (Cluster& c : clusters)
            if (std::abs(price / c.mean() - 1) <= 0.015) {
                c.sum += price;
                ++c.touches;
                return;
            }
        clusters.push_back({price, 1});
    };
    // The comparisons are strict, so a bar that ties any neighbour's high is not a swing high and
    // flat tops give no level. One bar can be both a swing high and a swing low.
    for (std::size_t i = start + span; i + span < n; ++i) {
        bool high = true, low = true;
        for (std::size_t j = i - span; j <= i + span; ++j) {
            if (j == i)
                continue;
            high = high && s.h[i] > s.h[j];
            low = low && s.l[i] < s.l[j];
        }
        if (high)
            add(s.h[i]);
        if (low)
            add(s.l[i]);
    }
    // Needs a non-empty close column; analyze calls this only with at least 60 bars.
    const double close = s.c.back();
    for (const Cluster& c : clusters) {
        // distance_pct is in percent: a cluster mean of 105 against a close of 100 gives 5.00. A
        // mean exactly at the close lands in resistance.
        const PriceLevel level{round_to(c.mean(), 2), c.touches, round_to((c.mean() / close - 1) * 100, 2)};
        (c.mean() < close ? sr.support : sr.resistance).push_back(level);
    }
    auto nearest = [](const PriceLevel& a, const PriceLevel& b) {
        return std::abs(a.distance_pct) < std::abs(b.distance_pct);
    };
    // Sorting by absolute distance puts the nearest level first; only the three nearest per side
    // are kept.
    std::sort(sr.support.begin(), sr.support.end(), nearest);
    std::sort(sr.resistance.begin(), sr.resistance.end(), nearest);
    if (sr.support.size() > 3)
        sr.support.resize(3);
    if (sr.resistance.size() > 3)
        sr.resistance.resize(3);
    return sr;
}

// Takes a copy and moves it into quantile, leaving the caller's column untouched.
double median(Column x) {
    return quantile(std::move(x), 0.5);
}

// Robust z-scores of the last 21 bars' returns and log volumes against the year before them:
// (x − median) / (1.4826 × MAD), flagged beyond 3.5.
Anomalies anomalies(const Series& s) {
    Anomalies a;
    a.method =
        "Robust z-score against the last year (median and 1.4826 × median absolute deviation), flagged "
        "beyond 3.5";
    const std::size_t n = s.size();
    // Fewer than 64 bars give no items, only the method text.
    if (n < 64)
        return a;
    // This gives up to 252 daily returns; from is at least 1 so that s.c[i - 1] exists. The
    // baseline spans these same returns, the last 21 included.
    const std::size_t from = n > 253 ? n - 253 : 1;
    Column returns, volumes;
    for (std::size_t i = from; i < n; ++i) {
        returns.push_back(s.c[i] / s.c[i - 1] - 1);
        // Volumes are floored at 1 before the log, so a zero-volume day scores log 1 = 0 instead
        // of minus infinity.
        volumes.push_back(std::log(std::max(s.v[i], 1.0)));
    }
    auto robust = [](const Column& x) {
        const double m = median(x);
        Column deviation;
        for (double v : x)
            deviation.push_back(std::abs(v - m));
        // Scaling the MAD by 1.4826 makes it comparable to a standard deviation. Example: a 5 %
        // return against a median of 0.1 % and a MAD of 0.8 % has a scale of 1.186 % and z ≈ 4.1,
        // flagged as "move up".
        return std::pair<double, double>{m, 1.4826 * median(deviation)};
    };
    const auto [rm, rs] = robust(returns);
    const auto [vm, vs] = robust(volumes);
    // Only the last 21 returns are tested, and returns[k] belongs to the bar at from + k, so the
    // date is that bar's. A zero scale gives z = 0 and no flag. Returns flag in both directions,
    // volume only when unusually high, and within one day the move item comes before the volume
    // item.
    for (std::size_t k = returns.size() >= 21 ? returns.size() - 21 : 0; k < returns.size(); ++k) {
        const std::string t = market::format_date(s.day[from + k]);
        const double zr = rs > 0 ? (returns[k] - rm) / rs : 0, zv = vs > 0 ? (volumes[k] - vm) / vs : 0;
        if (std::abs(zr) > 3.5)
            a.items.push_back({t, zr > 0 ? "move up" : "move down", round_to(zr, 1)});
        if (zv > 3.5)
            a.items.push_back({t, "volume", round_to(zv, 1)});
    }
    return a;
}

// Bit k set when layer k of the Selmora Core model passes at bar i.
std::vector<std::uint8_t> layer_masks(const Series& s, const CoreColumns& k, const Params& p) {
    std::vector<std::uint8_t> masks(s.size(), 0);
    const Column& mom = k.momentum.at(63);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double c = s.c[i];
        // Bit 0 needs the close above the 200-day average and the 50-day above the 200-day. Bit 1
        // needs positive 63-day momentum, bit 2 an RSI below rsi_max, bit 3 a volatility
        // percentile at most vol_pct_max, and bit 4 a close above the 20-bar VWAP. Any comparison
        // with NaN is false, so warm-up bars have those bits clear. A bar passing all five layers
        // has mask 31.
        masks[i] =
            static_cast<std::uint8_t>((c > k.sma200[i] && k.sma50[i] > k.sma200[i]) | (mom[i] > 0) << 1 |
                                      (k.rsi14[i] < p.at("rsi_max")) << 2 |
                                      (k.vol_pct[i] <= p.at("vol_pct_max")) << 3 | (c > k.vwap20[i]) << 4);
    }
    return masks;
}

// Why the verdict is what it is, in the order the rules are applied: the model's exit outranks
// any odds, so "avoid" beside a good chance of a win says which rule decided.
std::string verdict_reason(const TradeIdea& idea, const CoreAnalysis& core) {
    // Tests the same conditions in the same order as the verdict expression in trade_idea. If one
    // of them changes, the other must change too, or the explanation names the wrong rule.
    if (idea.verdict == "buy")
        return "Every layer passes and even the low estimate gains: buy.";
    if (core.exit)
        return "The close is below its 50-day average, the model's exit rule: avoid, whatever the odds above.";
    if (idea.expected_value < 0)
        return "The expected value per trade is negative: avoid.";
    if (core.entry)
        return "Every layer passes, but the low estimate loses: wait.";
    return "Not every layer passes: wait for the rest.";
}

// Base rate, Bayes' rule, expected value and Kelly on past occurrences of today's layer pattern.
TradeIdea trade_idea(const Series& s, const CoreColumns& k, const CoreAnalysis& core, const Params& p) {
    TradeIdea idea;
    const std::size_t n = s.size(), h = idea_horizon_bars;
    idea.horizon_bars = idea_horizon_bars;
    const auto masks = layer_masks(s, k, p);
    // first is the first bar the model's columns are expected to cover. analyze calls this only
    // when n > core_warmup_bars + h, so at least one window from first ends before today.
    const std::size_t first = static_cast<std::size_t>(core_warmup_bars) - 1;
    const std::uint8_t today = masks[n - 1];
    // Every past start whose 21-bar outcome is known before today.
    Column all, setup;
    int all_up = 0;
    // The base rate takes every start from first on, overlapping windows included.
    for (std::size_t i = first; i + h < n; ++i) {
        const double r = s.c[i + h] / s.c[i] - 1;
        all.push_back(r);
        all_up += r > 0;
    }
    // A setup matches only when all five bits equal today's, failing layers included, not merely
    // when the same number of layers pass.
    for (std::size_t i = first; i + h < n;) {
        if (masks[i] == today) {
            setup.push_back(s.c[i + h] / s.c[i] - 1);
            i += h; // count non-overlapping occurrences only
        } else {
            ++i;
        }
    }
    // The 0.5 applies only to an empty history, which analyze's length check rules out.
    idea.base_win_rate = all.empty() ? 0.5 : static_cast<double>(all_up) / static_cast<double>(all.size());
    idea.setups = static_cast<int>(setup.size());
    idea.setup_wins =
        static_cast<int>(std::count_if(setup.begin(), setup.end(), [](double r) { return r > 0; }));
    // A Beta prior worth 20 observations centred on the base rate, updated with the setups.
    constexpr double prior_weight = 20;
    // Example: a base rate of 0.55 and 9 wins in 12 setups give a = 9 + 11 = 20 and b = 3 + 9 =
    // 12, so p_win = 20 / 32 = 0.625. With no setups, p_win equals the base rate.
    const double a = idea.setup_wins + prior_weight * idea.base_win_rate;
    const double b = (idea.setups - idea.setup_wins) + prior_weight * (1 - idea.base_win_rate);
    // The parameters are floored at 1e-6 only for the distribution, which needs them positive, for
    // example with a base rate of 0 and no setup wins. p_win keeps the unfloored values, whose sum
    // is at least 20.
    const boost::math::beta_distribution<> posterior(std::max(a, 1e-6), std::max(b, 1e-6));
    idea.p_win = a / (a + b);
    // low and high are the posterior's 5th and 95th percentiles, a 90 % range.
    const double low = boost::math::quantile(posterior, 0.05), high = boost::math::quantile(posterior, 0.95);
    idea.p_win_range = {low, high};
    auto averages = [](const Column& x) {
        double win = 0, loss = 0;
        int wins = 0, losses = 0;
        for (double r : x) {
            if (r > 0) {
                win += r;
                ++wins;
            } else {
                // A return of exactly zero counts as a loss of size zero, which pulls the average
                // loss down.
                loss -= r;
                ++losses;
            }
        }
        return std::pair<double, double>{wins ? win / wins : nan, losses ? loss / losses : nan};
    };
    auto [avg_win, avg_loss] = averages(setup);
    // Setups that lack either a win or a loss fall back to the averages over all windows, and any
    // value still missing becomes 0.
    if (!std::isfinite(avg_win) || !std::isfinite(avg_loss))
        std::tie(avg_win, avg_loss) = averages(all);
    if (!std::isfinite(avg_win))
        avg_win = 0;
    if (!std::isfinite(avg_loss))
        avg_loss = 0;
    // Example: a p_win of 0.625 with an average win of 6 % and an average loss of 4 % gives 0.625
    // × 0.06 − 0.375 × 0.04 = 2.25 % per trade.
    idea.expected_value = idea.p_win * avg_win - (1 - idea.p_win) * avg_loss;
    idea.expected_value_pessimistic = low * avg_win - (1 - low) * avg_loss;
    // Kelly is p − (1 − p) / (W / L). With the numbers above, 0.625 − 0.375 / 1.5 = 0.375, and a
    // quarter of it is about 0.094. The clamp keeps the suggestion between 0 and 25 %, so a
    // negative edge suggests nothing.
    const double kelly =
        avg_loss > 0 && avg_win > 0 ? idea.p_win - (1 - idea.p_win) / (avg_win / avg_loss) : 0;
    idea.suggested_max_position = std::clamp(kelly / 4, 0.0, 0.25);
    idea.math_disagrees_with_signal = core.entry && idea.expected_value <= 0;
    // buy needs the model's entry and a positive pessimistic value. Otherwise the exit or a
    // negative expected value gives avoid, and anything else, including an expected value of
    // exactly zero, is wait.
    idea.verdict = core.entry && idea.expected_value_pessimistic > 0 ? "buy"
                   : core.exit || idea.expected_value < 0            ? "avoid"
                                                                     : "wait";
    const double width = high - low;
    // high needs at least 30 setups and a 90 % range narrower than 0.2. From 10 setups up,
    // including 30 or more with a wide range, the result is medium.
    idea.confidence = idea.setups >= 30 && width < 0.2 ? "high" : idea.setups >= 10 ? "medium" : "low";

    int passed = 0;
    for (const CoreLayer& l : core.layers)
        passed += l.passed;
    idea.steps = {
        {"Base rate", "Over " + std::to_string(all.size()) + " past " + std::to_string(h) +
                          "-day windows the price rose in " + percent(idea.base_win_rate) + " of them."},
        {"Today's setup", std::to_string(passed) + " of " + std::to_string(core.layers.size()) +
                              " layers pass. The same pattern appeared " + std::to_string(idea.setups) +
                              " times before (non-overlapping), and " + std::to_string(idea.setup_wins) +
                              " of those won."},
        {"Bayes' rule", "Weighing the setups against the base rate (worth 20 observations) gives a " +
                            percent(idea.p_win) + " chance of a win, between " + percent(low) + " and " +
                            percent(high) + "."},
        {"Expected value", "An average win of " + percent(avg_win, 1) + " against an average loss of " +
                               percent(avg_loss, 1) + " gives " + percent(idea.expected_value, 2) +
                               " per trade (" + percent(idea.expected_value_pessimistic, 2) +
                               " at the low estimate)."},
        {"Bet size", "A quarter of the Kelly fraction caps the position at " +
                         percent(idea.suggested_max_position) + " of the account."},
        {"Verdict", verdict_reason(idea, core)},
    };
    return idea;
}

// Four signals vote +1 or −1 each when known: the close against the 200-day average, the 50-day
// against the 200-day, 63-day momentum, and the MACD histogram. RSI adds evidence but casts no
// vote, and an unknown signal neither votes nor adds evidence.
Stance stance_of(const Technicals& t) {
    Stance st;
    int score = 0;
    auto weigh = [&](bool known, bool good, std::string good_text, std::string bad_text) {
        if (!known)
            return;
        score += good ? 1 : -1;
        st.evidence.push_back(good ? std::move(good_text) : std::move(bad_text));
    };
    const double c = t.close.value_or(nan);
    weigh(t.sma200.has_value(), c > t.sma200.value_or(0), "Price above its 200-day average (long trend up).",
          "Price below its 200-day average (long trend down).");
    weigh(t.sma50 && t.sma200, t.sma50.value_or(0) > t.sma200.value_or(0),
          "50-day average above the 200-day.", "50-day average below the 200-day.");
    weigh(t.momentum_63d.has_value(), t.momentum_63d.value_or(0) > 0,
          "Positive 63-day momentum (" + percent(t.momentum_63d.value_or(0), 1) + ").",
          "Negative 63-day momentum (" + percent(t.momentum_63d.value_or(0), 1) + ").");
    weigh(t.macd_hist.has_value(), t.macd_hist.value_or(0) > 0, "MACD above its signal line.",
          "MACD below its signal line.");
    if (t.rsi14)
        st.evidence.push_back("RSI 14 at " + fixed(*t.rsi14, 1) + " (" + t.rsi_zone + ").");
    // Example: three good votes and one bad make 2, which is bullish; two and two make 0, which is
    // neutral. With only one known signal the label cannot leave neutral.
    st.label = score >= 2 ? "bullish" : score <= -2 ? "bearish" : "neutral";
    st.disclaimer = "Measured from past prices with fixed rules. Not investment advice.";
    return st;
}

// The stance never argues with the layered decision shown beside it: a close under the 50-day
// average (the model's exit) is never "bullish", and an entry is never "bearish".
void agree_with_model(Stance& st, const CoreAnalysis& core) {
    // This only ever moves a label to neutral. The exit is checked first, so when both flags are
    // set only the exit case applies.
    if (core.exit && st.label == "bullish") {
        st.label = "neutral";
        st.evidence.push_back("Close below its 50-day average: the layered model's exit rule holds.");
    } else if (core.entry && st.label == "bearish") {
        st.label = "neutral";
        st.evidence.push_back("Every layer of the layered model passes.");
    }
}

} // namespace

AnalysisReport analyze(const Series& full, const Series* benchmark, bool advanced_included, DayNumber today) {
    AnalysisReport r;
    r.symbol = full.symbol;
    r.advanced_included = advanced_included;
    // Over 2520 bars, the slice is given by day numbers, from the day of the 2520th bar from the
    // end through the last day. Otherwise the widest possible day range is passed.
    const Series s =
        full.size() > max_analysis_bars
            ? slice(full, full.day[full.size() - max_analysis_bars], full.day.back())
            : slice(full, std::numeric_limits<DayNumber>::min(), std::numeric_limits<DayNumber>::max());
    const std::size_t n = s.size();
    r.bars = static_cast<int>(n);
    // Too short: ok stays false and only the note, symbol, bars and advanced_included are set.
    if (n < min_analysis_bars) {
        r.note = "Only " + std::to_string(n) + " daily bars of history for " + s.symbol + "; at least " +
                 std::to_string(min_analysis_bars) + " are needed.";
        return r;
    }
    r.ok = true;
    r.as_of = market::format_date(s.day.back());
    // Day differences count calendar days. More than 5 warns, so an ordinary weekend (3 days from
    // Friday to Monday) passes.
    if (today - s.day.back() > 5)
        r.data_quality_warnings.push_back("The last bar is " + std::to_string(today - s.day.back()) +
                                          " days old.");
    for (std::size_t i = 1; i < n; ++i)
        if (s.day[i] - s.day[i - 1] > 5)
            r.data_quality_warnings.push_back("Gap of " + std::to_string(s.day[i] - s.day[i - 1]) +
                                              " days before " + market::format_date(s.day[i]) + ".");

    // Indicators.
    const Column sma20 = sma(s.c, 20), sma50 = sma(s.c, 50), sma200 = sma(s.c, 200);
    const Column ema12 = ema(s.c, 12), ema26 = ema(s.c, 26), rsi = rsi_wilder(s.c, 14);
    const Column atr = atr_wilder(s.h, s.l, s.c, 14);
    const Macd m = macd(s.c, 12, 26, 9);
    const Bollinger bb = bollinger(s.c, 20, 2);
    Technicals& t = r.technicals;
    t.close = s.c.back();
    t.atr14 = at_last(atr);
    // atr_pct is the ATR in percent of the last close.
    if (t.atr14)
        t.atr_pct = *t.atr14 / s.c.back() * 100;
    t.rsi14 = at_last(rsi);
    t.sma20 = at_last(sma20);
    t.sma50 = at_last(sma50);
    t.sma200 = at_last(sma200);
    t.ema12 = at_last(ema12);
    t.ema26 = at_last(ema26);
    t.macd = at_last(m.macd);
    t.macd_signal = at_last(m.signal);
    t.macd_hist = at_last(m.hist);
    t.bb_upper = at_last(bb.upper);
    t.bb_lower = at_last(bb.lower);
    t.bb_pct_b = at_last(bb.pct_b);
    t.bb_width = at_last(bb.width);
    t.vwap20 = at_last(vwap(s.h, s.l, s.c, s.v, 20));
    t.momentum_20d = at_last(momentum(s.c, 20));
    t.momentum_63d = at_last(momentum(s.c, 63));
    t.mfi14 = at_last(mfi(s.h, s.l, s.c, s.v, 14));
    // The thresholds are inclusive: an RSI of exactly 70 reads overbought and 30 reads oversold.
    t.rsi_zone = !t.rsi14 ? "" : *t.rsi14 >= 70 ? "overbought" : *t.rsi14 <= 30 ? "oversold" : "neutral";
    r.stance = stance_of(t);

    // Volatility, regime and trend.
    const Column lr = log_returns(s.c);
    // by_bar puts lr[i - 1] at bar i and leaves bar 0 NaN, so the rolling volatility is indexed
    // like the bars.
    Column by_bar(n, nan);
    for (std::size_t i = 1; i < n; ++i)
        by_bar[i] = lr[i - 1];
    const Column vol21 = rolling_vol(by_bar, 21);
    // Today's 21-day volatility is ranked against the last min(252, n) values of its own series.
    const Column last_year(vol21.end() - static_cast<std::ptrdiff_t>(std::min<std::size_t>(252, n)),
                           vol21.end());
    Volatility& v = r.volatility;
    v.realized_21d = num(realized_vol(lr, 21));
    v.realized_63d = num(realized_vol(lr, 63));
    v.ewma = num(ewma_vol(lr, 0.94));
    v.parkinson_21d = num(parkinson_vol(s.h, s.l, 21));
    const double vol_percentile = percentile_rank(last_year, vol21.back());
    v.percentile_1y = num(vol_percentile);
    // An unknown percentile is reported as 0 beside the "unknown" label.
    r.regime = {regime_label(vol_percentile), std::isfinite(vol_percentile) ? vol_percentile : 0};
    const TrendFit fit = log_trend(s.c, 63);
    r.trend = {fit.drift_annual, fit.t_stat, fit.p_value};

    // Every start is admitted: this is the plain historical chance that the price is higher 21
    // bars later.
    const UpFrequency up = up_frequency(s.c, idea_horizon_bars, [](std::size_t) { return true; });
    r.probability.p_up = num(up.p);
    if (std::isfinite(up.low))
        r.probability.ci95 = std::vector<double>{up.low, up.high};
    r.probability.caveat =
        "Historical frequency over " + std::to_string(up.windows) +
        " overlapping 21-day windows; the interval counts only the non-overlapping ones. The past "
        "need not repeat.";

    // Chart: the last year of rows.
    for (std::size_t i = n > 252 ? n - 252 : 0; i < n; ++i)
        r.chart.push_back({market::format_date(s.day[i]), s.o[i], s.h[i], s.l[i], s.c[i], s.v[i],
                           num(sma20[i]), num(sma50[i]), num(sma200[i]), num(bb.upper[i]), num(bb.lower[i]),
                           num(rsi[i]), num(m.macd[i]), num(m.signal[i])});
    r.support_resistance = levels(s);
    r.anomalies = anomalies(s);

    // The layered model, the trade idea and every strategy's latest signal.
    const StrategyDescriptor& core_descriptor = *find_strategy("selmora_core");
    // The core strategy's default parameters drive the model, the trade idea and the core's own
    // signal row alike.
    const Params core_params = with_defaults(core_descriptor, {});
    const CoreColumns columns = core_columns(s);
    r.core = core_analysis(s, columns, n - 1, core_params);
    if (r.core)
        agree_with_model(r.stance, *r.core);
    // The length check ensures that trade_idea's first start has a known 21-bar outcome.
    if (r.core && n > static_cast<std::size_t>(core_warmup_bars) + idea_horizon_bars)
        r.thinking = trade_idea(s, columns, *r.core, core_params);
    for (const StrategyDescriptor& d : strategies()) {
        StrategySignalRow row{d.key, d.title, std::nullopt, false, false, std::nullopt};
        // Too little history gives the state "warming_up", with no signals and no stop.
        if (n < static_cast<std::size_t>(d.warmup_bars)) {
            row.state = "warming_up";
        } else {
            const Params p = with_defaults(d, {});
            // Only the core strategy reuses the columns already computed.
            const Signals sig = strategy_signals(d, s, p, d.key == "selmora_core" ? &columns : nullptr);
            row.entry_today = sig.entry[n - 1] != 0;
            row.exit_today = sig.exit[n - 1] != 0;
            // The stop is the last close minus the stop distance: a close of 100 and a distance of
            // 4.5 give 95.5.
            if (std::isfinite(sig.stop_distance[n - 1]))
                row.stop_if_entered = round_to(s.c.back() - sig.stop_distance[n - 1], 2);
        }
        r.strategies.push_back(std::move(row));
    }

    if (!advanced_included)
        return r;
    // Advanced statistics over the last three years of daily returns.
    const Column returns = simple_returns(s.c);
    // Up to 756 returns, about three years. The simple returns feed the distribution and the
    // autocorrelation, and the log returns feed GARCH.
    const Column recent(returns.end() -
                            static_cast<std::ptrdiff_t>(std::min<std::size_t>(756, returns.size())),
                        returns.end());
    const Column recent_log(lr.end() - static_cast<std::ptrdiff_t>(std::min<std::size_t>(756, lr.size())),
                            lr.end());
    Distribution dist;
    if (recent.size() >= 60) {
        dist.histogram = histogram(recent, 40);
        dist.mean_annual = mean(recent) * trading_days_per_year;
        dist.vol_annual = sample_sd(recent) * std::sqrt(trading_days_per_year);
        dist.skew = num(skewness(recent));
        dist.excess_kurtosis = num(excess_kurtosis(recent));
        // Historical VaR is the 5th percentile of daily returns. CVaR averages the returns at or
        // below it and falls back to the VaR itself if none qualify.
        const double var = quantile(recent, 0.05);
        double tail = 0;
        int tail_n = 0;
        for (double x : recent)
            if (x <= var) {
                tail += x;
                ++tail_n;
            }
        dist.var95_daily = var;
        dist.cvar95_daily = tail_n ? tail / tail_n : var;
        dist.worst_day = *std::min_element(recent.begin(), recent.end());
        dist.best_day = *std::max_element(recent.begin(), recent.end());
        // Reported as normal when Jarque–Bera does not reject at the 5 % level.
        dist.normal_at_5pct = jarque_bera(recent).p_value >= 0.05;
        dist.note =
            "Daily returns of the last " + std::to_string(recent.size()) +
            " sessions; VaR and CVaR are historical (5th percentile and the mean beyond it); normality by "
            "Jarque-Bera at 5%.";
    } else {
        dist.note = "Needs at least 60 daily returns for a distribution.";
    }
    r.distribution = dist;
    const GarchFit g = garch11(recent_log);
    GarchReport gr;
    gr.ok = g.ok;
    gr.note = g.ok ? "GARCH(1,1) by maximum likelihood on the last " + std::to_string(recent_log.size()) +
                         " log returns"
                   : g.note;
    if (g.ok) {
        gr.forecast_vol_annual = g.forecast_vol_annual;
        gr.persistence = g.persistence;
        gr.half_life_days = g.half_life_days;
        gr.long_run_vol_annual = g.long_run_vol_annual;
    }
    r.garch = gr;
    // The Hurst exponent uses every log return of the trimmed series, not only the last three
    // years.
    r.hurst = num(hurst_rs(lr));
    r.autocorrelation = Autocorrelation{num(autocorrelation(recent, 1)), num(ljung_box_p(recent, 10))};
    if (benchmark && benchmark->size() > 1) {
        // Returns over the last year's days that both traded.
        Column x, mk;
        std::size_t cursor = 0;
        double prev_x = nan, prev_m = nan;
        // Walks both series forward by day, so both must be in ascending day order. A day the
        // benchmark lacks clears the previous closes, so no return spans that gap. A benchmark day
        // the symbol lacks is skipped, and the next common day's return then spans it on both
        // sides.
        for (std::size_t i = n > 253 ? n - 253 : 0; i < n; ++i) {
            while (cursor < benchmark->size() && benchmark->day[cursor] < s.day[i])
                ++cursor;
            if (cursor >= benchmark->size() || benchmark->day[cursor] != s.day[i]) {
                prev_x = prev_m = nan;
                continue;
            }
            if (std::isfinite(prev_x)) {
                x.push_back(s.c[i] / prev_x - 1);
                mk.push_back(benchmark->c[cursor] / prev_m - 1);
            }
            prev_x = s.c[i];
            prev_m = benchmark->c[cursor];
        }
        const BetaFit b = beta_against(x, mk);
        r.beta = BetaReport{num(b.beta), num(b.correlation)};
    }
    // P(up) among past days in today's volatility regime.
    const Column& pct = columns.vol_pct; // the same 21-day volatility, ranked within each bar's year
    RegimeProbability rp;
    rp.conditioned_on = r.regime.label;
    const UpFrequency in_regime = up_frequency(s.c, idea_horizon_bars, [&](std::size_t i) {
        return std::isfinite(pct[i]) && regime_label(pct[i]) == r.regime.label;
    });
    // At least 30 windows, overlapping ones counted, are needed before a probability is given.
    if (in_regime.windows >= 30)
        rp.p_up = in_regime.p;
    rp.note = in_regime.windows >= 30
                  ? "From " + std::to_string(in_regime.windows) + " past 21-day windows in this regime"
                  : "Too few past days in this regime (" + std::to_string(in_regime.windows) + ").";
    r.probability_in_regime = rp;
    return r;
}

} // namespace selmora::demo::quant
