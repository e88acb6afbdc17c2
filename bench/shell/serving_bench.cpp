// ContentProtocol answering the application page and script, against the floor of
// what any answer costs: Brotli-decoding the stored bytes and copying them out.
#include "app_description.hpp"
#include "content/brotli.hpp"
#include "content/content_protocol.hpp"
#include "content/embedded_content.hpp"

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace {

using namespace selmora::content;

// Returns the first matching document. "script" matches the first path under /assets/ ending in
// ".js"; any other argument must equal a path exactly. Throws when nothing matches.
const EmbeddedDocument& document(std::string_view which) {
    for (const auto& d : builtin_content().documents()) {
        bool script = d.path.rfind("/assets/", 0) == 0 && d.path.size() > 3 &&
                      d.path.substr(d.path.size() - 3) == ".js";
        if ((which == "script" && script) || d.path == which)
            return d;
    }
    throw std::runtime_error("no such document in the build");
}

// Built once on first use, with the application's own content security policy.
const ContentProtocol& protocol() {
    static const ContentProtocol instance(builtin_content(),
                                          ContentSecurityPolicy(selmora::application_description().policy));
    return instance;
}

// Times the protocol's full answer for a path.
void serve(benchmark::State& state, std::string_view path) {
    for (auto _ : state) {
        auto answer = protocol().answer(path);
        benchmark::DoNotOptimize(answer.body.data());
    }
}

// The document is looked up before timing starts. Each iteration decodes the stored bytes to their
// recorded size and copies them, the least any answer must do.
void floor(benchmark::State& state, std::string_view which) {
    const auto& d = document(which);
    for (auto _ : state) {
        auto body = brotli_decompress(d.compressed, d.size);
        std::string copy(*body);
        benchmark::DoNotOptimize(copy.data());
    }
}

void BM_Serve_IndexHtml(benchmark::State& state) {
    serve(state, "/index.html");
}
void BM_Floor_IndexHtml(benchmark::State& state) {
    floor(state, "/index.html");
}
void BM_Serve_AppScript(benchmark::State& state) {
    // The script's path is resolved before serve starts its timed loop.
    serve(state, document("script").path);
}
void BM_Floor_AppScript(benchmark::State& state) {
    floor(state, "script");
}

BENCHMARK(BM_Serve_IndexHtml);
BENCHMARK(BM_Floor_IndexHtml);
BENCHMARK(BM_Serve_AppScript);
BENCHMARK(BM_Floor_AppScript);

} // namespace

BENCHMARK_MAIN();
