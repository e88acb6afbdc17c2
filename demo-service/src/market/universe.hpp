#pragma once
// The instruments the simulated market quotes: four index funds and large US stocks.
#include <nlohmann/json.hpp>

#include <span>
#include <string>
#include <string_view>

namespace selmora::demo::market {

struct Instrument {
    std::string symbol;
    std::string name;
    std::string exchange; // "NASDAQ", "NYSE", "NYSE Arca"
    std::string sector;
    std::string kind; // "etf" or "stock"
    // Generator parameters, not part of the document.
    double anchor_price = 100; // trend level on the anchor date (2026-01-02)
    double growth = 0.07;      // annual log growth of the trend
    double beta = 1.0;         // exposure to the market factor
    double idio_vol = 0.25;    // annualised volatility of the stock's own moves
    double avg_volume = 1e7;   // shares per day
};

inline void to_json(nlohmann::json& j, const Instrument& i) {
    j = nlohmann::json{{"symbol", i.symbol},
                       {"name", i.name},
                       {"exchange", i.exchange},
                       {"sector", i.sector},
                       {"kind", i.kind}};
}

// In a fixed order: the index funds SPY, QQQ, DIA, IWM first, then the stocks.
std::span<const Instrument> universe();
const Instrument* find_instrument(std::string_view upper_case_symbol);

} // namespace selmora::demo::market
