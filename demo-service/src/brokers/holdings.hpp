#pragma once
// What the user holds, valued on the simulated market: each broker connection's account, the
// practice account's portfolio, and the risk of everything held together.
#include "bot/ledger.hpp"
#include "brokers/brokers.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace selmora::demo::market {
class Market;
}

namespace selmora::demo::brokers {

struct ValuedPosition {
    std::string symbol;
    long long qty = 0;
    double avg_price = 0;
    double price = 0;
    double prev_close = 0;
    bool price_is_live = false; // the market quotes it now
    double value() const { return static_cast<double>(qty) * price; }
};

struct AccountValue {
    double cash = 0;
    double equity = 0;
    double day_pnl = 0;
    std::vector<ValuedPosition> positions;
};

// The opening account plus what the bot has bought and sold there (`bot`, when it has traded),
// at the market's prices `now`. One line per symbol.
AccountValue value_account(const SimulatedAccount& opening, const bot::PracticeLedger* bot,
                           const market::Market& market, TimePoint now);

// {"account": {equity, day_pnl, cash}, "positions": [...]} of GET /portfolio/connections/{id}.
nlohmann::json portfolio_json(const AccountValue& account);

// GET /quant/portfolio: the practice account. `strategy_name` names a closed trade's strategy.
nlohmann::json practice_portfolio(const bot::PracticeLedger& ledger, const market::Market& market, TimePoint now,
                                  const std::function<std::string(std::optional<bot::Id>)>& strategy_name);

// GET /quant/portfolio-risk over positions held across accounts whose total value is `equity`:
// the figures on the last year of daily returns, or {"note"} when there is nothing to measure.
nlohmann::json portfolio_risk(const std::vector<ValuedPosition>& positions, double equity,
                              const market::Market& market, TimePoint now);

} // namespace selmora::demo::brokers
