/*
 * Builds a made-up stock market from one seed, entirely through keyed random streams: each draw
 * takes a Stream keyed by the seed, a tag from the enum below and indexes such as stock number and
 * bar, so draws never depend on the order other draws happened in. generate_market lays out the
 * trading days back from a fixed last day, draws market-wide regime days shared by every stock,
 * gives each stock a rotating personality, a unique symbol and a price path, and finally builds an
 * equal-weight index over all the stocks. The same seed, stock count and years give the same
 * market bar for bar.
 */
#include "sim/market.hpp"

#include "market/bars.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace selmora::demo::sim {
namespace {

using market::mix_key;
using market::Stream;

// Tags that keep the independent draws of one market apart.
enum : std::uint64_t {
    // Values start at 1 and stay distinct, so the same seed and index still give unrelated streams
    // for different kinds of draw; appending a tag is harmless, while renumbering one changes
    // every market.
    tag_name = 1,
    tag_personality,
    tag_start_price,
    tag_market_regime,
    tag_market_day,
    tag_trend_block,
    tag_stock_day,
};

// How an invented stock behaves: its own drift and volatility (annual), how much it follows the
// market, how often it jumps and how far, how strongly it is pulled back to where it started, and
// how much its trend wanders from one quarter to the next.
struct Personality {
    const char* name;
    const char* description;
    // drift, vol and trend_sd are annual; reversion is the share of the distance from the starting
    // log price taken back each day, so 1.0 / 40 removes 2.5% of it per bar.
    double drift, vol, beta, jumps_per_year, jump_size, reversion, trend_sd;
    bool turnaround = false; // falls through the first half of the window, recovers in the second
};

// Entries are chosen by index modulo the array size, so reordering or inserting one changes which
// stock gets which personality for every seed.
constexpr std::array personalities{
    Personality{"Steady grower", "Climbs slowly and rarely scares anyone.", 0.12, 0.18, 0.8, 2, 0.04, 0, 0.10},
    Personality{"High flyer", "Big runs up, with sharp shakeouts on the way.", 0.22, 0.42, 1.4, 5, 0.09, 0, 0.30},
    Personality{"Boom and bust", "Soars for months, then gives most of it back.", 0.03, 0.38, 1.2, 3, 0.08, 0,
                0.70},
    Personality{"Slow fader", "Drifts lower year after year; its rallies rarely last.", -0.12, 0.26, 0.9, 3, 0.06,
                0, 0.15},
    Personality{"Sideways chopper", "Zig-zags without getting anywhere: breakouts tend to fail.", 0.0, 0.30, 0.7,
                3, 0.05, 1.0 / 40, 0.05},
    Personality{"Turnaround story", "Falls hard for a couple of years, then slowly finds its feet.", 0.0, 0.32,
                1.0, 4, 0.07, 0, 0.15, true},
    Personality{"Defensive", "Barely follows the market, up or down; pays the bills.", 0.06, 0.14, 0.4, 1, 0.03,
                0, 0.05},
    Personality{"Meme rocket", "Quiet for weeks, then wild jumps on no news at all.", 0.0, 0.55, 0.8, 10, 0.22,
                1.0 / 120, 0.40},
};

constexpr std::array name_starts{"Nor", "Vel", "Quan", "Bri", "Zen", "Aur", "Cor", "Lum", "Tre", "Oka",
                                 "Mira", "Sol", "Pax", "Kel", "Dra", "Fen", "Ori", "Tal", "Hal", "Ume",
                                 "Jax", "Wen", "Yar", "Gil", "Rho", "Ste", "Ibo", "Cas", "Elo", "Mur"};
constexpr std::array name_ends{"vex", "ora", "tek", "lium", "dyne", "ara", "gen", "ix", "on", "ant", "ova",
                               "ent", "ica", "ius", "ara", "ell"};
constexpr std::array industries{"Robotics", "Foods",   "Health",   "Energy", "Logistics", "Software",
                                "Motors",   "Materials", "Bank",   "Biotech", "Retail",   "Telecom",
                                "Mining",   "Airlines",  "Games",  "Water",   "Chemicals", "Media"};

// Annual figures are turned into daily ones with this: a drift is divided by it, a volatility by
// its square root.
constexpr double days_per_year = bars_per_year;
// The fixed last trading day of every made-up market.
const quant::DayNumber last_day = market::day_number(2025, 12, 31);

// Rounds to whole cents and never goes below one cent, so a later std::log of a close stays
// finite: 12.345 gives 12.35, 0.004 gives 0.01.
double round_cents(double price) {
    return std::max(0.01, std::round(price * 100) / 100);
}

template <class List> const auto& pick(Stream& s, const List& list) {
    // The Stream's next draw modulo the list size picks the entry.
    return list[static_cast<std::size_t>(s.next() % list.size())];
}

// Keeps only ASCII letters, upper-cased, and stops after `count` of them: "Quanvex" with 3 gives
// "QUA".
std::string upper_letters(const std::string& text, std::size_t count) {
    std::string out;
    for (char c : text) {
        if (out.size() == count)
            break;
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c >= 'A' && c <= 'Z')
            out += c;
    }
    return out;
}

// The trading days of the market, oldest first.
std::vector<quant::DayNumber> trading_days(std::size_t count) {
    std::vector<quant::DayNumber> days;
    days.reserve(count);
    // Walks backwards from the fixed last day, keeping only trading days, until `count` are found;
    // count is warmup_bars plus years × bars_per_year, 300 + 4 × 252 = 1308 for four years.
    for (quant::DayNumber d = last_day; days.size() < count; --d)
        if (market::is_trading_day(d))
            days.push_back(d);
    // Collected newest first, so reversing gives the oldest-first order every series uses.
    std::reverse(days.begin(), days.end());
    return days;
}

// The market-wide log return of each day: regimes of about two months (calm, normal, stressed,
// crisis), each with its own drift and volatility, and a volatility multiplier stocks follow.
struct MarketDays {
    std::vector<double> factor, vol_multiplier;
};

MarketDays market_days(std::uint64_t seed, std::size_t count) {
    MarketDays m;
    m.factor.resize(count);
    m.vol_multiplier.resize(count);
    for (std::size_t t = 0; t < count; ++t) {
        // Keyed by t / 42, so every bar in a block of 42 bars draws the same u and shares one
        // regime.
        const double u = Stream(mix_key(seed, tag_market_regime, t / 42)).uniform();
        double vol = 0.15, drift = 0.07;
        // Cumulative thresholds: 30% calm, 42% normal, 22% stressed, 6% crisis.
        if (u < 0.30) {
            vol = 0.10;
            drift = 0.14;
        } else if (u < 0.72) {
            vol = 0.15;
            drift = 0.08;
        } else if (u < 0.94) {
            vol = 0.24;
            drift = -0.12;
        } else {
            vol = 0.40;
            drift = -0.50;
        }
        const double z = Stream(mix_key(seed, tag_market_day, t)).normal();
        // Daily log return: a normal block adds 0.08 / 252 ≈ 0.00032 plus z times 0.15 / √252 ≈
        // 0.0095.
        m.factor[t] = drift / days_per_year + vol / std::sqrt(days_per_year) * z;
        // Relative to the normal regime's 0.15, so calm gives about 0.67 and crisis about 2.67.
        m.vol_multiplier[t] = vol / 0.15;
    }
    return m;
}

quant::Series price_path(std::uint64_t seed, std::size_t k, const Personality& p,
                         const std::vector<quant::DayNumber>& days, const MarketDays& m, std::size_t window_start) {
    const std::size_t n = days.size();
    quant::Series s;
    s.day = days;
    for (auto* column : {&s.o, &s.h, &s.l, &s.c, &s.v})
        column->resize(n);
    Stream start(mix_key(seed, tag_start_price, k));
    // Starting price is 15 plus up to 185 times a uniform draw, and base volume 200,000 plus up to
    // 4,000,000 times the next draw of the same stream.
    const double start_log = std::log(15 + 185 * start.uniform());
    const double base_volume = 200000 + 4000000 * start.uniform();
    const double own_daily = p.vol / std::sqrt(days_per_year);
    // First bar of the second half of the traded window: with 300 warm-up bars and 1008 traded
    // ones, 300 + 504 = 804.
    const double window_middle = static_cast<double>(window_start + (n - window_start) / 2);
    double log_price = start_log, prev_close = round_cents(std::exp(start_log));
    for (std::size_t t = 0; t < n; ++t) {
        double drift = p.drift;
        if (p.turnaround)
            drift = static_cast<double>(t) < window_middle ? -0.30 : 0.35;
        // Keyed by t / 63, so this extra drift holds for a block of 63 bars and then redraws.
        const double wander =
            p.trend_sd / days_per_year * Stream(mix_key(seed, tag_trend_block, k, t / 63)).normal();
        // One stream per stock and day feeds every draw below in a fixed order; adding, removing
        // or reordering a draw from `d` changes every price from then on for every seed.
        Stream d(mix_key(seed, tag_stock_day, k, t));
        const double own = own_daily * std::sqrt(m.vol_multiplier[t]) * d.normal();
        double jump = 0;
        // A jump happens with probability jumps_per_year / 252 a day; its sign is a coin flip and
        // its size jump_size times 0.5 to 1.5.
        if (d.uniform() < p.jumps_per_year / days_per_year)
            jump = (d.uniform() < 0.5 ? -1 : 1) * p.jump_size * (0.5 + d.uniform());
        // The reversion term pulls log_price back toward start_log in proportion to how far it has
        // strayed.
        const double r = drift / days_per_year + wander + p.beta * m.factor[t] + own + jump -
                         p.reversion * (log_price - start_log);
        log_price += r;
        const double close = round_cents(std::exp(log_price));
        // Part of the day's move happens overnight; the rest, and the day's range, during the session.
        const double gap = 0.3 * r + 0.25 * own_daily * d.normal();
        const double open = round_cents(prev_close * std::exp(gap));
        // High and low stretch beyond the larger and smaller of open and close by a half-normal
        // multiple of 0.6 times the stock's daily volatility.
        const double high = round_cents(std::max(open, close) * std::exp(std::abs(d.normal()) * own_daily * 0.6));
        const double low = round_cents(std::min(open, close) * std::exp(-std::abs(d.normal()) * own_daily * 0.6));
        s.o[t] = open;
        s.c[t] = close;
        // Forces the high to be no lower, and the low no higher, than open and close after
        // rounding.
        s.h[t] = std::max({high, open, close});
        s.l[t] = std::min({low, open, close});
        // Volume grows with the size of the day's move measured in daily volatilities, plus a
        // random share of up to 0.3 of the base.
        s.v[t] = std::round(base_volume * (0.6 + std::abs(r) / own_daily * 0.4 + 0.3 * d.uniform()));
        log_price = std::log(close); // the next day starts from the printed close
        prev_close = close;
    }
    return s;
}

} // namespace

quant::Series equal_weight_index(const std::vector<InventedStock>& stocks, std::size_t base_bar) {
    quant::Series index;
    index.symbol = "INDEX";
    if (stocks.empty())
        return index;
    const std::size_t n = stocks.front().bars.size();
    index.day = stocks.front().bars.day;
    for (auto* column : {&index.o, &index.h, &index.l, &index.c, &index.v})
        column->assign(n, 0);
    for (const InventedStock& stock : stocks) {
        const quant::Series& s = stock.bars;
        // Buys 100 / N worth of each stock at the base bar's close, so the index closes at exactly
        // 100 there: with 4 stocks at 50, shares = 0.5 and each adds 25.
        const double shares = 100.0 / static_cast<double>(stocks.size()) / s.c[base_bar];
        for (std::size_t t = 0; t < n; ++t) {
            index.o[t] += shares * s.o[t];
            index.h[t] += shares * s.h[t];
            index.l[t] += shares * s.l[t];
            index.c[t] += shares * s.c[t];
            // Volume is summed as-is, not weighted by shares. All stocks are expected to share the
            // first stock's days and length.
            index.v[t] += s.v[t];
        }
    }
    return index;
}

InventedMarket generate_market(std::uint64_t seed, int n_stocks, int years) {
    InventedMarket market;
    market.seed = seed;
    // Warm-up bars first, then the traded years; first_traded_bar is therefore always warmup_bars.
    const auto count = static_cast<std::size_t>(warmup_bars + years * bars_per_year);
    const std::vector<quant::DayNumber> days = trading_days(count);
    market.first_traded_bar = static_cast<std::size_t>(warmup_bars);
    market.first_traded_day = days[market.first_traded_bar];
    const MarketDays m = market_days(seed, count);

    std::vector<std::string> taken;
    for (int i = 0; i < n_stocks; ++i) {
        const auto k = static_cast<std::size_t>(i);
        // Personalities go round from a drawn starting point, so even a small market mixes them.
        const Personality& p =
            personalities[(k + Stream(mix_key(seed, tag_personality)).next()) % personalities.size()];
        InventedStock stock;
        // Retries with a new attempt key until the symbol is not yet taken, so symbols in one
        // market are unique.
        for (std::uint64_t attempt = 0;; ++attempt) {
            Stream s(mix_key(seed, tag_name, k, attempt));
            std::string word = pick(s, name_starts);
            word += pick(s, name_ends);
            // Three or four letters, decided by one more draw.
            const std::string symbol = upper_letters(word, 3 + (s.next() % 2));
            if (std::find(taken.begin(), taken.end(), symbol) != taken.end())
                continue;
            stock.symbol = symbol;
            stock.name = word + " " + pick(s, industries);
            break;
        }
        taken.push_back(stock.symbol);
        stock.personality = p.name;
        stock.description = p.description;
        stock.bars = price_path(seed, k, p, days, m, market.first_traded_bar);
        stock.bars.symbol = stock.symbol;
        market.stocks.push_back(std::move(stock));
    }
    // Built only after every stock exists, since each stock's weight depends on the total count.
    market.index = equal_weight_index(market.stocks, market.first_traded_bar);
    return market;
}

} // namespace selmora::demo::sim
