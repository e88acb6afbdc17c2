#pragma once
// A made-up market for the Sim Lab: invented companies with invented prices, all drawn from one
// market number. The same number, count and length always make the same market, bar for bar;
// nothing here reads the clock or the real simulated market.
#include "quant/model.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace selmora::demo::sim {

struct InventedStock {
    std::string symbol;
    std::string name;
    std::string personality;
    std::string description;
    quant::Series bars; // warm-up bars first, then the years that are traded
};

struct InventedMarket {
    std::uint64_t seed = 0;
    std::vector<InventedStock> stocks;
    // Owning every stock in equal money from the first traded day's close, held unchanged: the
    // fund idle cash may sit in, and what the bot is measured against. Same days as the stocks.
    quant::Series index;
    quant::DayNumber first_traded_day = 0; // the window starts here; earlier bars are warm-up
    std::size_t first_traded_bar = 0;      // its position in every series
};

// Bars before the window that the strategies use to warm up (the layered model needs ~275).
inline constexpr int warmup_bars = 300;
inline constexpr int bars_per_year = 252;

// `n_stocks` invented stocks over `years` years of trading days (and the warm-up before them),
// ending on a fixed day so that the dates never depend on when the market is made.
InventedMarket generate_market(std::uint64_t seed, int n_stocks, int years);

// The index of `stocks` as InventedMarket describes it (o, h, l, c from the stocks' own prices).
quant::Series equal_weight_index(const std::vector<InventedStock>& stocks, std::size_t base_bar);

} // namespace selmora::demo::sim
