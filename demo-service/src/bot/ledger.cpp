/*
 * Implements the practice account: place queues orders, open_session settles them at a session's
 * open with sells before buys, run_protective sells positions whose stop or target the day's range
 * reached, and close_session marks positions at the close and records the day's equity. Every fill
 * goes through fill, which applies slippage against the order, rejects a buy the cash cannot cover
 * or a sell larger than the position, and updates cash, positions and closed trades together.
 * Positions are keyed by strategy id and symbol, so two strategies holding one symbol keep
 * separate positions.
 */
#include "bot/ledger.hpp"

#include <algorithm>

namespace selmora::demo::bot {
namespace {

// Tolerance on the cash check in fill: a buy costing up to half a cent more than the cash still
// fills, and the subtraction is then clamped at zero so cash never ends negative.
constexpr double cent = 0.005;

} // namespace

PracticeLedger::PracticeLedger(double starting_cash, double slippage_bps)
    : m_starting_cash(starting_cash), m_cash(starting_cash), m_slippage_bps(slippage_bps) {}

// Cash is set after construction because the constructor starts it at starting_cash; the vectors
// are taken as given, with no check that they agree with each other.
PracticeLedger PracticeLedger::restore(double starting_cash, double cash, double slippage_bps,
                                       std::vector<Position> positions, std::vector<Order> orders,
                                       std::vector<ClosedTrade> trades, std::vector<EquitySnapshot> snapshots) {
    PracticeLedger l(starting_cash, slippage_bps);
    l.m_cash = cash;
    l.m_positions = std::move(positions);
    l.m_orders = std::move(orders);
    l.m_trades = std::move(trades);
    l.m_snapshots = std::move(snapshots);
    return l;
}

// A position's mark is its fill price until close_session or a sell updates it; for example, cash
// of 1,000 plus 10 shares marked at 50 gives 1,500.
double PracticeLedger::equity() const {
    double total = m_cash;
    for (const Position& p : m_positions)
        total += static_cast<double>(p.qty) * p.last_price;
    return total;
}

// Slippage is applied to ref_price, so a queued buy of 100 shares at 50 with 5 bps reserves 100 ×
// 50 × 1.0005 = 5,002.50; the actual fill uses the next open instead.
double PracticeLedger::reserved_cash() const {
    double total = 0;
    for (const Order& o : m_orders)
        if (o.state == OrderState::queued && o.side == Side::buy)
            total += static_cast<double>(o.qty) * o.ref_price * (1 + m_slippage_bps / 10000);
    return total;
}

const Position* PracticeLedger::position(std::optional<Id> strategy_id, std::string_view symbol) const {
    for (const Position& p : m_positions)
        if (p.strategy_id == strategy_id && p.symbol == symbol)
            return &p;
    return nullptr;
}

// The returned pointer points into m_positions, so any push_back or erase there invalidates it.
Position* PracticeLedger::position_mut(std::optional<Id> strategy_id, std::string_view symbol) {
    return const_cast<Position*>(position(strategy_id, symbol));
}

// For example, 100 held with a queued sell of 60 leaves 40, and queued sells totalling 120 leave 0
// rather than −20.
long long PracticeLedger::sellable(std::optional<Id> strategy_id, std::string_view symbol) const {
    const Position* p = position(strategy_id, symbol);
    long long qty = p ? p->qty : 0;
    for (const Order& o : m_orders)
        if (o.state == OrderState::queued && o.side == Side::sell && o.strategy_id == strategy_id &&
            o.symbol == symbol)
            qty -= o.qty;
    return std::max(0LL, qty);
}

// Either side counts, so a queued buy also makes this true.
bool PracticeLedger::has_queued(std::optional<Id> strategy_id, std::string_view symbol) const {
    return std::any_of(m_orders.begin(), m_orders.end(), [&](const Order& o) {
        return o.state == OrderState::queued && o.strategy_id == strategy_id && o.symbol == symbol;
    });
}

const Order* PracticeLedger::order(Id id) const {
    for (const Order& o : m_orders)
        if (o.id == id)
            return &o;
    return nullptr;
}

// Sets the decision on every order with that id; an unknown id changes nothing.
void PracticeLedger::link_decision(Id order_id, Id decision_id) {
    for (Order& o : m_orders)
        if (o.id == order_id)
            o.decision_id = decision_id;
}

// The state is forced to queued whatever the caller set; the returned reference lives in m_orders
// and is invalidated by the next order pushed there.
const Order& PracticeLedger::place(Order order) {
    order.state = OrderState::queued;
    m_orders.push_back(std::move(order));
    return m_orders.back();
}

// Buys pay open × (1 + slip) and sells receive open × (1 − slip): an open of 100 at 5 bps fills a
// buy at 100.05 and a sell at 99.95. Only a filled order gets fill_price and filled_at; a rejected
// one keeps neither.
void PracticeLedger::fill(Order& order, double open, DayNumber day, TimePoint at) {
    const double slip = m_slippage_bps / 10000;
    const double qty = static_cast<double>(order.qty);
    if (order.side == Side::buy) {
        const double price = open * (1 + slip);
        if (price * qty > m_cash + cent) {
            order.state = OrderState::rejected;
            order.reason = "insufficient_cash";
            return;
        }
        m_cash = std::max(0.0, m_cash - price * qty);
        if (Position* p = position_mut(order.strategy_id, order.symbol)) {
            // Adding to a held position averages by shares: 10 at 50 plus 10 at 60 gives 20 at 55.
            // A stop or target replaces the old one only when the order carries one.
            p->avg_price = (p->avg_price * static_cast<double>(p->qty) + price * qty) /
                           static_cast<double>(p->qty + order.qty);
            p->qty += order.qty;
            if (order.stop)
                p->stop = order.stop;
            if (order.target)
                p->target = order.target;
        } else {
            // A new position is marked at its fill price and dated the fill day, which the closed
            // trade later reports as opened_day.
            m_positions.push_back(Position{order.strategy_id, order.symbol, order.qty, price, order.stop,
                                           order.target, day, price});
        }
        order.fill_price = price;
    } else {
        Position* p = position_mut(order.strategy_id, order.symbol);
        // A sell larger than the held quantity is rejected whole, never cut to what is held.
        if (!p || p->qty < order.qty) {
            order.state = OrderState::rejected;
            order.reason = "no_position";
            return;
        }
        const double price = open * (1 - slip);
        m_cash += price * qty;
        // The return is measured against the average price, and avg_price stays unchanged for
        // shares left after a partial sell.
        m_trades.push_back(ClosedTrade{order.strategy_id, order.symbol, order.qty, p->avg_price, price,
                                       (price - p->avg_price) * qty, price / p->avg_price - 1, p->opened_day,
                                       day});
        p->qty -= order.qty;
        p->last_price = price;
        // A fully sold position is removed, so a later buy of the symbol opens a fresh position
        // with a new opened_day.
        if (p->qty == 0)
            m_positions.erase(m_positions.begin() + (p - m_positions.data()));
        order.fill_price = price;
    }
    order.state = OrderState::filled;
    order.filled_at = at;
}

// Only orders placed strictly before open_at settle; one placed at or after the open waits for the
// next session. An order with no bar that day is rejected as no_price, not carried over, and every
// settled id, filled or rejected, is returned.
std::vector<Id> PracticeLedger::open_session(DayNumber day, TimePoint open_at, const PriceSource& prices) {
    std::vector<Id> settled;
    // Sells first: an exit's proceeds are there for the buys of the same open.
    for (const Side side : {Side::sell, Side::buy}) {
        for (Order& o : m_orders) {
            if (o.state != OrderState::queued || o.side != side || o.placed_at >= open_at)
                continue;
            const auto bar = prices.bar(o.symbol, day);
            if (!bar) {
                o.state = OrderState::rejected;
                o.reason = "no_price";
            } else {
                fill(o, bar->open, day, open_at);
            }
            settled.push_back(o.id);
        }
    }
    return settled;
}

// Rejected orders drop out of reserved_cash, sellable and has_queued, which count only queued
// orders.
std::vector<Id> PracticeLedger::cancel_queued(std::string_view reason) {
    std::vector<Id> cancelled;
    for (Order& o : m_orders)
        if (o.state == OrderState::queued) {
            o.state = OrderState::rejected;
            o.reason = std::string(reason);
            cancelled.push_back(o.id);
        }
    return cancelled;
}

// Triggered sells are collected first and filled after the position loop, because a fill can erase
// positions. The stop is checked before the target, so a day whose range reaches both counts as a
// stop.
std::vector<Id> PracticeLedger::run_protective(DayNumber day, TimePoint at, const PriceSource& prices,
                                               const std::function<Id()>& next_id) {
    std::vector<Id> placed;
    std::vector<Order> triggered;
    for (const Position& p : m_positions) {
        const auto bar = prices.bar(p.symbol, day);
        if (!bar)
            continue;
        std::optional<double> exit;
        const char* trigger = "stop_loss";
        if (p.stop && bar->low <= *p.stop) {
            // A gap through the stop sells at the lower open: with stop 95, an open of 92 exits at
            // 92, while an open of 100 with a low of 94 exits at 95. The target mirrors this with
            // the higher of open and target.
            exit = std::min(bar->open, *p.stop);
        } else if (p.target && bar->high >= *p.target) {
            exit = std::max(bar->open, *p.target);
            trigger = "profit_target";
        }
        if (!exit)
            continue;
        Order o;
        o.id = next_id();
        o.strategy_id = p.strategy_id;
        o.symbol = p.symbol;
        o.side = Side::sell;
        o.qty = p.qty;
        o.ref_price = *exit;
        o.stop_loss = true;
        o.session = day;
        o.reason = trigger;
        o.placed_at = at;
        triggered.push_back(std::move(o));
    }
    for (Order& o : triggered) {
        // Queued exits of the same position give way to the protective sell that already closed it.
        for (Order& q : m_orders)
            if (q.state == OrderState::queued && q.side == Side::sell && q.strategy_id == o.strategy_id &&
                q.symbol == o.symbol) {
                q.state = OrderState::rejected;
                q.reason = "position_closed_by_stop";
            }
        // The exit price goes through fill as if it were the open, so slippage is charged on top
        // of the stop or target price, and the order is stored already filled, never queued.
        const double price = o.ref_price;
        fill(o, price, day, at);
        placed.push_back(o.id);
        m_orders.push_back(std::move(o));
    }
    return placed;
}

// A position without a bar that day keeps its previous mark; a second call for the same day
// replaces that day's snapshot instead of adding another.
const EquitySnapshot& PracticeLedger::close_session(DayNumber day, const PriceSource& prices) {
    for (Position& p : m_positions)
        if (const auto bar = prices.bar(p.symbol, day))
            p.last_price = bar->close;
    const EquitySnapshot snap{day, equity(), m_cash};
    if (!m_snapshots.empty() && m_snapshots.back().day == day)
        m_snapshots.back() = snap;
    else
        m_snapshots.push_back(snap);
    return m_snapshots.back();
}

} // namespace selmora::demo::bot
