#pragma once
// One symbol's quote as the quotes and indices calls answer it.
#include <nlohmann/json.hpp>

#include <string>

namespace selmora::demo::market {

struct Quote {
    std::string symbol;
    std::string name;
    std::string exchange;
    std::string sector;
    double price = 0;      // last price, US dollars
    double prev_close = 0; // the close of the session before the one `price` belongs to
    double change = 0;     // price - prev_close
    double change_pct = 0; // in percent units: 1.25 means +1.25 %
    std::string as_of;     // UTC instant the price stands for, ISO 8601
    bool market_open = false;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Quote, symbol, name, exchange, sector, price, prev_close, change,
                                   change_pct, as_of, market_open)

// The entry for a symbol the market cannot quote.
struct QuoteRefusal {
    std::string symbol;
    std::string error; // "unsupported_exchange" or "invalid_symbol"
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(QuoteRefusal, symbol, error)

} // namespace selmora::demo::market
