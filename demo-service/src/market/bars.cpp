/*
 * Generates deterministic daily price bars for each instrument from a seed. Stream is a small
 * keyed generator, and mix_key derives separate keys from parts such as seed, symbol, tag and day,
 * so each day's draws are recomputed rather than stored. BarSeries walks forward one trading day
 * at a time: a market factor shared by all instruments (regime per 42-day block), a per-instrument
 * drift per 91-day block, own noise and pull toward a log-linear trend. Bars are appended lazily
 * under a shared mutex. between and latest first make sure generation has reached the asked day,
 * then binary-search by day; intraday_price interpolates inside one bar.
 */
#include "market/bars.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

namespace selmora::demo::market {
namespace {

constexpr double trading_days_per_year = 252;
// Each day removes 1/250 of the log gap to trend; a price 0.1 above trend in log terms is pulled
// down by 0.0004.
constexpr double reversion_per_day = 1.0 / 250; // pull of the price back toward its trend line
const DayNumber anchor_day = day_number(2026, 1, 2);
// Clocks past this day see the market as it stood then, so an absurd clock cannot make the
// service generate (and hold) centuries of bars.
const DayNumber market_horizon = day_number(2100, 12, 31);

// Tags that separate the independent draws made for one day.
enum : std::uint64_t {
    tag_market_regime = 1,
    tag_market_return,
    tag_trend_regime,
    tag_day,
    tag_start,
    tag_intraday,
};

double round_cents(double price) {
    return std::max(0.01, std::round(price * 100) / 100);
}

struct MarketDay {
    double factor_return;  // the day's market-wide log return
    double vol_multiplier; // the volatility regime relative to normal times
};

// The market factor every instrument leans on: regimes of about six weeks (calm, normal,
// stressed, crisis) with their own drift and volatility.
MarketDay market_day(std::uint64_t seed, DayNumber day) {
    // Blocks of 42 calendar days share one regime for every instrument. Chances are 30% calm, 45%
    // normal, 20% stressed and 5% crisis.
    const std::int64_t block = (day - market_epoch) / 42;
    const double u = Stream(mix_key(seed, tag_market_regime, static_cast<std::uint64_t>(block))).uniform();
    double vol = 0.15, drift = 0.07;
    if (u < 0.30) {
        vol = 0.10;
        drift = 0.12;
    } else if (u < 0.75) {
        vol = 0.15;
        drift = 0.07;
    } else if (u < 0.95) {
        vol = 0.24;
        drift = -0.10;
    } else {
        vol = 0.42;
        drift = -0.55;
    }
    const double z = Stream(mix_key(seed, tag_market_return, static_cast<std::uint64_t>(day))).normal();
    // Annual figures become daily ones by dividing drift by 252 and volatility by √252; normal
    // times give about 0.00028 drift and 0.0095 standard deviation. The multiplier is relative to
    // 0.15, so calm is about 0.67 and crisis 2.8.
    return {drift / trading_days_per_year + vol / std::sqrt(trading_days_per_year) * z, vol / 0.15};
}

} // namespace

void to_json(nlohmann::json& j, const Bar& bar) {
    j = nlohmann::json{
        {"t", format_date(bar.day)}, {"o", bar.o}, {"h", bar.h}, {"l", bar.l}, {"c", bar.c}, {"v", bar.v}};
}

// Advances the state by a fixed odd step and mixes it with xor-shifts and multiplies; the same
// starting state always yields the same sequence.
std::uint64_t Stream::next() {
    std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Uses the top 53 bits plus one half, so the result lies strictly between 0 and 1 and log(u1)
// below stays finite.
double Stream::uniform() {
    return (static_cast<double>(next() >> 11) + 0.5) * 0x1.0p-53;
}

// Box–Muller transform: two uniforms make one standard normal, using the cosine branch only.
double Stream::normal() {
    const double u1 = uniform(), u2 = uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

// Chains the parts in order, reseeding with the previous hash xor the next part, so swapping parts
// gives a different key.
std::uint64_t mix_key(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d) {
    Stream s(a);
    std::uint64_t h = s.next();
    for (std::uint64_t part : {b, c, d}) {
        Stream t(h ^ part);
        h = t.next();
    }
    return h;
}

std::uint64_t symbol_key(std::string_view symbol) {
    std::uint64_t h = 0xcbf29ce484222325ULL; // FNV-1a
    for (char ch : symbol) {
        h ^= static_cast<unsigned char>(ch);
        h *= 0x100000001b3ULL;
    }
    return h;
}

// The starting log price at market_epoch is the trend line extended from the anchor day, plus
// normal noise with standard deviation 0.15. Setting generated_through to the day before the epoch
// makes generation begin at the epoch.
BarSeries::BarSeries(std::uint64_t seed, const Instrument& instrument)
    : m_seed(seed), m_symbol_key(symbol_key(instrument.symbol)), m_instrument(instrument) {
    const double trend = std::log(instrument.anchor_price) +
                         instrument.growth * static_cast<double>(market_epoch - anchor_day) / 365.25;
    m_log_price = trend + 0.15 * Stream(mix_key(seed, m_symbol_key, tag_start)).normal();
    m_prev_close = round_cents(std::exp(m_log_price));
    m_generated_through = market_epoch - 1;
}

// Double-checked: a shared lock serves the common case, and the test is repeated under the
// exclusive lock because another thread may have generated in between.
void BarSeries::ensure_through(DayNumber through) const {
    through = std::min(through, market_horizon);
    {
        std::shared_lock lock(m_mutex);
        if (m_generated_through >= through)
            return;
    }
    std::unique_lock lock(m_mutex);
    if (m_generated_through < through)
        generate_through(through + 400); // a year ahead, so a running clock seldom needs the lock
}

// Runs under the exclusive lock and appends in increasing day order, which keeps m_bars sorted for
// the lower_bound searches. The reserve assumes about five trading days in seven.
void BarSeries::generate_through(DayNumber through) const {
    const Instrument& inst = m_instrument;
    const bool fund = inst.kind == "etf";
    // Annual drift spread: 6% for funds, 30% for single stocks.
    const double trend_sd = fund ? 0.06 : 0.30;
    const double idio_daily = inst.idio_vol / std::sqrt(trading_days_per_year);
    m_bars.reserve(m_bars.size() + static_cast<std::size_t>(through - m_generated_through) * 5 / 7 + 8);

    for (DayNumber day = m_generated_through + 1; day <= through; ++day) {
        if (!is_trading_day(day))
            continue;
        const MarketDay market = market_day(m_seed, day);
        const std::int64_t trend_block = (day - market_epoch) / 91;
        const double drift =
            trend_sd / trading_days_per_year *
            Stream(mix_key(m_seed, m_symbol_key, tag_trend_regime, static_cast<std::uint64_t>(trend_block)))
                .normal();
        const double trend =
            std::log(inst.anchor_price) + inst.growth * static_cast<double>(day - anchor_day) / 365.25;

        Stream s(mix_key(m_seed, m_symbol_key, tag_day, static_cast<std::uint64_t>(day)));
        // Own moves grow with the market's regime; about four days a year (results, news) move a stock hard.
        double own = idio_daily * std::sqrt(market.vol_multiplier);
        // Stocks only, with a chance of 4/252 (about 1.6%) per trading day.
        if (!fund && s.uniform() < 4.0 / trading_days_per_year)
            own *= 3.5;
        const double own_move = own * s.normal();
        const double log_return =
            drift + inst.beta * market.factor_return + own_move - reversion_per_day * (m_log_price - trend);
        m_log_price += log_return;

        // day_sd combines market and own spread; it scales the open's gap and the reach of the
        // high and low.
        const double market_sd = market.vol_multiplier * 0.15 / std::sqrt(trading_days_per_year);
        const double day_sd = std::sqrt(inst.beta * inst.beta * market_sd * market_sd + own * own);
        Bar bar;
        bar.day = day;
        bar.c = round_cents(std::exp(m_log_price));
        // The open lies a quarter of the day's return from the previous close, plus its own noise.
        bar.o = round_cents(m_prev_close * std::exp(0.25 * log_return + 0.25 * day_sd * s.normal()));
        bar.h = round_cents(std::max(bar.o, bar.c) * std::exp(0.8 * day_sd * std::abs(s.normal())));
        bar.l = round_cents(std::min(bar.o, bar.c) * std::exp(-0.8 * day_sd * std::abs(s.normal())));
        // Rounding is monotonic, so the order survives it; the floor at one cent is the only risk.
        bar.h = std::max({bar.h, bar.o, bar.c});
        bar.l = std::min({bar.l, bar.o, bar.c});
        // Bigger moves relative to day_sd trade more: a two-sd move gives 0.75 + 0.7 = 1.45.
        // Subtracting 0.045 cancels the lognormal mean exp(0.3²/2), so the noise factor averages
        // 1.
        const double activity = 0.75 + 0.35 * std::abs(log_return) / day_sd;
        bar.v = std::max<std::int64_t>(
            1, std::llround(inst.avg_volume * activity * std::exp(0.3 * s.normal() - 0.045)));
        m_bars.push_back(bar);
        m_prev_close = bar.c;
    }
    m_generated_through = through;
}

// Both ends are inclusive; a reversed range gives an empty result without generating anything.
std::vector<Bar> BarSeries::between(DayNumber from, DayNumber through) const {
    if (through < from)
        return {};
    ensure_through(through);
    std::shared_lock lock(m_mutex);
    const auto by_day = [](const Bar& b, DayNumber d) { return b.day < d; };
    const auto first = std::lower_bound(m_bars.begin(), m_bars.end(), from, by_day);
    const auto last = std::lower_bound(first, m_bars.end(), through + 1, by_day);
    return {first, last};
}

// Returns the last bar on or before the given day. Its previous close comes from the bar before
// it, or from its own open when it is the first bar.
std::optional<BarSeries::Latest> BarSeries::latest(DayNumber through) const {
    if (through < market_epoch)
        return std::nullopt;
    ensure_through(through);
    std::shared_lock lock(m_mutex);
    const auto it = std::lower_bound(m_bars.begin(), m_bars.end(), through + 1,
                                     [](const Bar& b, DayNumber d) { return b.day < d; });
    if (it == m_bars.begin())
        return std::nullopt;
    const Bar& bar = *std::prev(it);
    const double prev_close = std::prev(it) == m_bars.begin() ? bar.o : std::prev(it, 2)->c;
    return Latest{bar, prev_close};
}

// Minutes at or before 0 give the open, and minutes at or past the session length give the close.
double BarSeries::intraday_price(const Bar& bar, int minute, int session_minutes) const {
    if (session_minutes <= 0 || minute <= 0)
        return bar.o;
    if (minute >= session_minutes)
        return bar.c;
    // A Brownian bridge from the open to the close, by its sine-series expansion.
    const double t = static_cast<double>(minute) / session_minutes;
    const double scale = 0.6 * std::log(bar.h / bar.l);
    // Reseeded with the same per-day key on every call, so each minute sees the same 24 normals
    // and all minutes lie on one path. The sine terms vanish at t = 0 and t = 1, so the path meets
    // the open and the close.
    Stream s(mix_key(m_seed, m_symbol_key, tag_intraday, static_cast<std::uint64_t>(bar.day)));
    double bridge = 0;
    for (int k = 1; k <= 24; ++k)
        bridge +=
            s.normal() * std::numbers::sqrt2 / (k * std::numbers::pi) * std::sin(k * std::numbers::pi * t);
    const double log_price = std::log(bar.o) + t * (std::log(bar.c) - std::log(bar.o)) + scale * bridge;
    return std::clamp(round_cents(std::exp(log_price)), bar.l, bar.h);
}

} // namespace selmora::demo::market
