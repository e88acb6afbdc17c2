// The screener, world-news, watchlist-feed and intel calls of the demo service's market areas,
// against the floor of what any of them costs: copying out the daily bars the screener reads
// (63 stocks, a year and a margin each). The clock is pinned to an open session, and the market
// has generated its bars before timing starts, as in a running service.
#include "intel/intel.hpp"
#include "market/market.hpp"
#include "news/feeds.hpp"
#include "news/wire.hpp"
#include "screener/screener.hpp"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace selmora::demo;

const auto now = std::chrono::system_clock::time_point(
    std::chrono::seconds(market::day_number(2026, 12, 9) * 86400 + 17 * 3600)); // 12:00 ET, Wednesday

struct Setup {
    market::Market market{1};
    news::Wire wire{market, 1, "http://127.0.0.1:8000"};
    screener::Screener screener{market};
    intel::Intel intel{wire, market, 1};
    Setup() {
        for (const market::Instrument& i : market::Market::instruments())
            (void)market.daily_bars(i.symbol, now);
    }
};

Setup& setup() {
    static Setup instance;
    return instance;
}

void BM_Floor_ScreenerBars(benchmark::State& state) {
    const auto today = market::session_clock(now).today;
    for (auto _ : state)
        for (std::string_view symbol : screener::Screener::universe()) {
            auto bars = setup().market.daily_bars(symbol, now, today - 400);
            benchmark::DoNotOptimize(bars->data());
        }
}

void BM_Screener(benchmark::State& state) {
    for (auto _ : state) {
        auto answer = setup().screener.screen("momentum", "20", now);
        const std::string body = nlohmann::json(std::get<screener::ScreenerAnswer>(answer)).dump();
        benchmark::DoNotOptimize(body.data());
    }
}

void BM_WorldNews(benchmark::State& state) {
    for (auto _ : state) {
        const std::string body =
            std::get<nlohmann::ordered_json>(news::world_news(setup().wire, "all", "", "48", now)).dump();
        benchmark::DoNotOptimize(body.data());
    }
}

void BM_WatchlistHeadlines(benchmark::State& state) {
    const std::vector<std::string> symbols = {"AAPL", "MSFT", "NVDA", "KO", "JPM"};
    for (auto _ : state) {
        const std::string body =
            std::get<nlohmann::json>(news::headlines(setup().wire, "mine", symbols, now)).dump();
        benchmark::DoNotOptimize(body.data());
    }
}

void BM_Intel(benchmark::State& state) {
    for (auto _ : state) {
        auto report = setup().intel.report("NVDA", now);
        const std::string body = intel::to_document(std::get<intel::IntelReport>(report)).dump();
        benchmark::DoNotOptimize(body.data());
    }
}

BENCHMARK(BM_Floor_ScreenerBars)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Screener)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorldNews)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WatchlistHeadlines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Intel)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    setup(); // bar generation is start-up work, not part of any call
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
