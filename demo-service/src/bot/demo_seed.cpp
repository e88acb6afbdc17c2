#include "bot/demo_seed.hpp"

#include "bot/backtest_gate.hpp"
#include "quant/analysis.hpp"
#include "quant/strategies.hpp"

namespace selmora::demo::bot {
namespace {

struct DemoStrategy {
    const char* approval;
    const char* suffix; // after the kind's title
    std::vector<std::string> symbols;
};

// The stance the analysis report states for `symbol` on the close of `day`, from the bars closed
// by then, as the track record logs a report the user asks for.
std::optional<StanceRecord> stance_on(const market::Market& market, UserId user, const std::string& symbol,
                                      DayNumber day) {
    // Enough calendar days for the report's full window of bars, so it reads the same bars.
    const auto bars = market.daily_bars(symbol, market::eastern_to_utc(day, 24 * 60 - 1),
                                        day - static_cast<DayNumber>(quant::max_analysis_bars * 3 / 2));
    if (!bars || bars->empty() || bars->back().day != day)
        return std::nullopt;
    const quant::AnalysisReport report = quant::analyze(quant::make_series(symbol, *bars), nullptr, false, day);
    if (!report.ok)
        return std::nullopt;
    return StanceRecord{user, symbol, report.stance.label, bars->back().c, day};
}

std::vector<DayNumber> replayed_sessions(TimePoint now) {
    std::vector<DayNumber> sessions;
    for (DayNumber day = last_completed_session(now); sessions.size() < demo_replay_sessions;
         day = market::previous_trading_day_before(day))
        sessions.insert(sessions.begin(), day);
    return sessions;
}

const DemoStrategy demo[] = {
    {"ask", "asks first", {"AAPL", "MSFT", "NVDA", "JPM", "COST"}},
    {"auto", "automatic", {"AMZN", "GOOGL", "META", "XOM", "UNH"}},
};

} // namespace

void seed_demo_track_record(TrackRecord& track, const market::Market& market, UserId user, TimePoint now) {
    for (const DayNumber day : replayed_sessions(now))
        for (const DemoStrategy& d : demo)
            for (const std::string& symbol : d.symbols)
                if (const auto stance = stance_on(market, user, symbol, day))
                    track.log(*stance);
}

std::size_t seed_demo_bot(Bot& bot, EvaluatedDays& days, const market::Market& market, UserId user,
                          TimePoint now, std::optional<Id> connection) {
    if (days.last() || !bot.strategies(user).empty())
        return 0;
    const std::vector<DayNumber> sessions = replayed_sessions(now);
    // Before the first replayed session opens: the backtest sees only the bars closed by then.
    const TimePoint start = market::eastern_to_utc(sessions.front(), 8 * 60);

    // Each slot takes the first kind, in the engine's order, whose backtest passes the gate, as a
    // user would who tried the kinds one after another; the others are not kept.
    for (const DemoStrategy& d : demo) {
        for (const quant::StrategyDescriptor& kind : quant::strategies()) {
            StrategyDraft draft;
            draft.name = kind.title + ", " + d.suffix;
            draft.kind = kind.key;
            draft.symbols = d.symbols;
            draft.approval = d.approval;
            draft.allocation_pct = 20; // a slice of 4% per stock: every order fits the default limits
            draft.params = {{"risk_per_trade_pct", 1}, {"park_idle", 0}, {"market_filter", 0}};
            draft.connection_id = connection;
            const auto made = bot.create_strategy(user, draft, start);
            if (!std::holds_alternative<Strategy>(made))
                break;
            const Strategy& s = std::get<Strategy>(made);
            const StrategyBacktest test = strategy_backtest(market, s, start);
            bot.record_backtest(user, s.id, test.summary, test.gate, s.version);
            if (std::holds_alternative<Strategy>(bot.activate(user, s.id, false, start)))
                break;
            (void)bot.remove(user, s.id);
        }
    }

    std::size_t replayed = 0;
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        if (!days.claim(sessions[i]))
            continue;
        bot.evaluate_day(sessions[i]);
        ++replayed;
        if (i + 1 == sessions.size())
            break; // the last session's questions wait for the real user
        // The next morning, before the open: the demo user approves what waits.
        const TimePoint morning = market::eastern_to_utc(sessions[i + 1], 8 * 60);
        for (const ApprovalRequest& r : bot.approvals(user, morning))
            (void)bot.answer(user, r.id, true, morning);
    }
    return replayed;
}

} // namespace selmora::demo::bot
