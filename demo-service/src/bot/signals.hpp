#pragma once
// What the bot asks of the research engine, and the market's completed bars as the ledger needs
// them. The engine implements SignalSource; the bot only reads its answers.
#include "bot/ledger.hpp"
#include "bot/model.hpp"
#include "common/clock.hpp"
#include "market/market.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace selmora::demo::bot {

enum class SignalAction { none, enter, exit };

struct Signal {
    SignalAction action = SignalAction::none;
    double price = 0; // the close of the day decided on
    std::optional<double> stop, target;
    std::optional<double> volatility_ann; // of daily returns, for the risk engine
    std::string reason = "signal";        // a short word for the approval card
    // Named input values; "reasoning" holds the layered analysis where the strategy has one.
    nlohmann::json inputs = nlohmann::json::object();
    std::vector<ReasoningStep> steps; // the explanation shown with an approval request
    // The strategy could not decide (warming up, missing bars): why, and nothing is proposed.
    std::string skip;
};

class SignalSource {
  public:
    virtual ~SignalSource() = default;
    // The strategy's decision on `symbol` at the close of `day`, from bars completed through that
    // day only. `holding` says whether the strategy holds the symbol. None: no bars at all.
    virtual std::optional<Signal> evaluate(const Strategy& strategy, std::string_view symbol, DayNumber day,
                                           bool holding) const = 0;
};

// The simulated market's daily bars, read only once their session has closed by the clock.
class MarketPrices final : public PriceSource {
  public:
    MarketPrices(const market::Market& market, const Clock& clock) : m_market(market), m_clock(clock) {}
    std::optional<DayBar> bar(std::string_view symbol, DayNumber day) const override;

  private:
    const market::Market& m_market;
    const Clock& m_clock;
};

} // namespace selmora::demo::bot
