// One trading day of the bot: 50 active strategies (ten accounts of five) over 30 stocks each,
// on the simulated market, against the floor of reading the same 1,500 daily bars.
//  - BM_EvaluateOneDay: a stand-in signal source that reads the day's bar and decides from it, so
//    the figure is the bot's own cost (fills, protective sells, snapshots, risk checks, approvals,
//    decisions) on top of the bars;
//  - BM_EvaluateOneDay_Engine: the service's own signal source, the research engine (each of the
//    seven kinds in turn, so the 50 strategies decide with different rules), which is what the
//    running service does once per session.
// Each timed iteration evaluates the next session of a 60-session run.
#include "bot/bot.hpp"
#include "bot/engine_signals.hpp"
#include "market/market.hpp"
#include "quant/strategies.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace selmora::demo;

const auto now = std::chrono::system_clock::time_point(
    std::chrono::seconds(market::day_number(2026, 12, 9) * 86400 + 23 * 3600)); // after Wednesday's close

constexpr int sessions = 60;
constexpr int accounts = 10;
constexpr int strategies_per_account = 5;

std::vector<std::string> thirty_stocks() {
    std::vector<std::string> out;
    for (const market::Instrument& i : market::Market::instruments())
        if (i.kind == "stock" && out.size() < 30)
            out.push_back(i.symbol);
    return out;
}

std::vector<market::DayNumber> last_sessions() {
    std::vector<market::DayNumber> out;
    market::DayNumber day = market::session_clock(now).today;
    while (out.size() < sessions) {
        out.insert(out.begin(), day);
        day = market::previous_trading_day_before(day);
    }
    return out;
}

// Enters on an up day, leaves on a down day: enough traffic to fill, stop and reject.
class BarSignals final : public bot::SignalSource {
  public:
    explicit BarSignals(const bot::PriceSource& prices) : m_prices(prices) {}
    std::optional<bot::Signal> evaluate(const bot::Strategy&, std::string_view symbol, market::DayNumber day,
                                        bool holding) const override {
        const auto bar = m_prices.bar(symbol, day);
        if (!bar)
            return std::nullopt;
        bot::Signal s;
        s.price = bar->close;
        if (!holding && bar->close > bar->open * 1.01) {
            s.action = bot::SignalAction::enter;
            s.stop = bar->close * 0.95;
        } else if (holding && bar->close < bar->open) {
            s.action = bot::SignalAction::exit;
        }
        s.inputs = {{"open", bar->open}, {"close", bar->close}};
        return s;
    }

  private:
    const bot::PriceSource& m_prices;
};

struct Setup {
    market::Market market{1};
    Clock clock{now};
    bot::MarketPrices prices{market, clock};
    BarSignals signals{prices};
    bot::EngineSignals engine{market};
    std::vector<std::string> stocks = thirty_stocks();
    std::vector<market::DayNumber> days = last_sessions();
    Setup() {
        for (const std::string& s : stocks)
            (void)market.daily_bars(s, now);
    }
    std::unique_ptr<bot::Bot> fresh_bot(bool with_engine = false) {
        bot::BotHooks hooks;
        hooks.signals = with_engine ? static_cast<const bot::SignalSource*>(&engine) : &signals;
        hooks.prices = &prices;
        hooks.features = [](bot::UserId) { return auth::features_for(auth::Plan::pro); };
        auto out = std::make_unique<bot::Bot>(std::move(hooks));
        const TimePoint start = market::eastern_to_utc(days.front(), 0);
        for (bot::UserId user = 1; user <= accounts; ++user)
            for (int i = 0; i < strategies_per_account; ++i) {
                bot::StrategyDraft draft;
                draft.kind = with_engine
                                 ? quant::strategies()[static_cast<std::size_t>(i + static_cast<int>(user)) %
                                                       quant::strategies().size()]
                                       .key
                                 : "bench";
                draft.symbols = stocks;
                draft.approval = i % 2 ? "auto" : "ask";
                const auto made = std::get<bot::Strategy>(out->create_strategy(user, draft, start));
                out->record_backtest(user, made.id, {}, {true, {}});
                (void)out->activate(user, made.id, false, start);
            }
        return out;
    }
};

Setup& setup() {
    static Setup instance;
    return instance;
}

void BM_Floor_ReadTheDaysBars(benchmark::State& state) {
    std::size_t next = 0;
    for (auto _ : state) {
        const market::DayNumber day = setup().days[next++ % sessions];
        double sum = 0;
        for (int strategy = 0; strategy < accounts * strategies_per_account; ++strategy)
            for (const std::string& s : setup().stocks)
                sum += setup().prices.bar(s, day)->close;
        benchmark::DoNotOptimize(sum);
    }
}

void BM_EvaluateOneDay(benchmark::State& state) {
    std::unique_ptr<bot::Bot> bot;
    std::size_t next = sessions;
    for (auto _ : state) {
        if (next == sessions) {
            state.PauseTiming();
            bot = setup().fresh_bot();
            next = 0;
            state.ResumeTiming();
        }
        bot->evaluate_day(setup().days[next++]);
    }
    state.counters["decisions"] = static_cast<double>(bot->decisions(1, 1000000).size());
}

void BM_EvaluateOneDay_Engine(benchmark::State& state) {
    std::unique_ptr<bot::Bot> bot;
    std::size_t next = sessions;
    for (auto _ : state) {
        if (next == sessions) {
            state.PauseTiming();
            bot = setup().fresh_bot(true);
            next = 0;
            state.ResumeTiming();
        }
        bot->evaluate_day(setup().days[next++]);
    }
    state.counters["decisions"] = static_cast<double>(bot->decisions(1, 1000000).size());
}

} // namespace

BENCHMARK(BM_Floor_ReadTheDaysBars)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EvaluateOneDay)->Unit(benchmark::kMillisecond)->Iterations(sessions);
BENCHMARK(BM_EvaluateOneDay_Engine)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_MAIN();
