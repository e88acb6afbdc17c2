/*
 * Checks a proposed order against the limits and collects every reason it fails rather than
 * stopping at the first, so one verdict lists them all. A sell is checked only against the shares
 * it may sell. A buy goes through the stop switches, the approved list, the order and broker caps,
 * the position count, exposure, concentration, allocation, volatility, daily loss and cash. Money
 * comparisons allow half a cent of slack.
 */
#include "bot/risk_engine.hpp"

#include <algorithm>
#include <cctype>

namespace selmora::demo::bot {
namespace {

std::string upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Money compared at cent precision, so that an order of exactly the limit passes.
bool above(double value, double limit) {
    // Example: a 1000.004 order against a 1000 limit passes, while 1000.006 is rejected.
    return value - limit > 0.005;
}

} // namespace

RiskVerdict check_order(const OrderIntent& order, const risk::RiskSettings& limits,
                        const AccountView& account, const BrokerCaps& caps, bool global_halt) {
    RiskVerdict verdict;
    auto reject = [&](const char* reason) { verdict.reasons.emplace_back(reason); };
    // Quantity times the reference price. For a zero or negative quantity, only zero_quantity is
    // reported.
    const double value = static_cast<double>(order.qty) * order.price;

    if (order.qty <= 0) {
        reject("zero_quantity");
    } else if (order.side == Side::sell) {
        if (order.qty > account.sellable_qty)
            reject("no_position");
    } else {
        if (limits.kill_switch)
            reject("kill_switch_engaged");
        if (global_halt)
            reject("global_halt");
        if (limits.approved_symbols) {
            // Symbols compare case-insensitively. An absent list approves every symbol, while a
            // present but empty one approves none.
            const std::string symbol = upper(order.symbol);
            const auto& list = *limits.approved_symbols;
            if (std::none_of(list.begin(), list.end(),
                             [&](const std::string& s) { return upper(s) == symbol; }))
                reject("symbol_not_approved");
        }
        if (above(value, limits.max_order_value))
            reject("max_order_value");
        if (caps.max_order_value && above(value, *caps.max_order_value))
            reject("broker_order_cap");
        if (caps.daily_notional_cap && above(caps.spent_today + value, *caps.daily_notional_cap))
            reject("broker_daily_cap");
        // Buying more of a symbol already held adds no position. With 5 held and a limit of 5, a
        // sixth symbol is rejected, but adding to a held one is not.
        if (!account.holds_symbol && account.open_positions + 1 > static_cast<int>(limits.max_open_positions))
            reject("max_open_positions");
        // Without positive equity the three percentage limits below cannot be sized, so no_equity
        // replaces them.
        if (account.equity <= 0) {
            reject("no_equity");
        } else {
            // Example: equity 10000, max_exposure_pct 80 and invested 7500; a 600 buy makes 8100 >
            // 8000 and is rejected.
            if (above(account.invested + value, account.equity * limits.max_exposure_pct / 100))
                reject("max_exposure");
            // One stock may not grow past the largest share one strategy may hold.
            if (above(account.symbol_value + value,
                      account.equity * limits.max_strategy_allocation_pct / 100))
                reject("concentration");
            // The strategy's own allocation can only tighten the account-wide cap: 30 % under a 25
            // % cap gives 25 %.
            const double allocation =
                std::min(account.strategy_allocation_pct, limits.max_strategy_allocation_pct);
            if (above(account.strategy_value + value, account.equity * allocation / 100))
                reject("strategy_allocation");
        }
        if (order.volatility_ann && *order.volatility_ann > max_annual_volatility)
            reject("volatility_too_high");
        if (account.previous_equity && *account.previous_equity > 0) {
            // Example: previous equity 10000 and equity 9700 give a 3 % loss, which reaches a 3 %
            // limit and blocks buys. A gain gives a negative loss and never trips the limit.
            const double loss_pct =
                (*account.previous_equity - account.equity) / *account.previous_equity * 100;
            if (loss_pct >= limits.max_daily_loss_pct)
                reject("daily_loss_limit");
        }
        if (above(value, account.cash_available))
            reject("insufficient_cash");
    }
    verdict.approved = verdict.reasons.empty();
    return verdict;
}

} // namespace selmora::demo::bot
