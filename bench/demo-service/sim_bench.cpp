// The Sim Lab's run in-process: making a made-up market of 12 stocks over 4 years, and the whole
// run the service answers (market, trading, document and its text), against a floor that walks
// the same bars once computing an equal-weight buy-and-hold curve, so the ratio holds on a shared
// machine.
#include "sim/lab.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace selmora::demo;

sim::SimRequest default_run() {
    return sim::SimRequest{}; // 12 stocks, 4 years, market 7, Selmora Core
}

void BM_Floor_12x4y(benchmark::State& state) {
    const sim::InventedMarket market = sim::generate_market(7, 12, 4);
    for (auto _ : state) {
        double total = 0;
        std::vector<double> shares;
        for (const auto& s : market.stocks)
            shares.push_back(1.0 / s.bars.c[market.first_traded_bar]);
        std::vector<double> curve;
        for (std::size_t t = market.first_traded_bar; t < market.index.size(); ++t) {
            double value = 0;
            for (std::size_t k = 0; k < market.stocks.size(); ++k)
                value += shares[k] * market.stocks[k].bars.c[t];
            curve.push_back(value);
            total += value;
        }
        benchmark::DoNotOptimize(total);
        benchmark::DoNotOptimize(curve.data());
    }
}

void BM_Market_12x4y(benchmark::State& state) {
    for (auto _ : state) {
        sim::InventedMarket m = sim::generate_market(7, 12, 4);
        benchmark::DoNotOptimize(m.index.c.data());
    }
}

// What POST /sim/run does between reading the body and writing the answer.
void BM_SimRun_12x4y(benchmark::State& state, std::string strategy) {
    sim::SimRequest r = default_run();
    r.strategy = std::move(strategy);
    for (auto _ : state) {
        const sim::SimRun run = sim::simulate(r);
        std::string text = sim::run_document(r, run).dump();
        benchmark::DoNotOptimize(text.data());
    }
}

void BM_SimRun_30x10y(benchmark::State& state) {
    sim::SimRequest r = default_run();
    r.n_stocks = 30;
    r.years = 10;
    for (auto _ : state) {
        const sim::SimRun run = sim::simulate(r);
        std::string text = sim::run_document(r, run).dump();
        benchmark::DoNotOptimize(text.data());
    }
}

BENCHMARK(BM_Floor_12x4y)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Market_12x4y)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SimRun_12x4y, selmora_core, std::string("selmora_core"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SimRun_12x4y, trend_ema, std::string("trend_ema"))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimRun_30x10y)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
