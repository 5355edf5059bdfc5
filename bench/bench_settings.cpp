// Reading a settings file as wide as the size limit lets it be: the settings folder is
// writable by every user, so a file of tens of thousands of members must still read quickly.
#include <benchmark/benchmark.h>

#include <string>

#include "fans/codec.h"
#include "util/json.h"

namespace {

// "fans.json" with `headers` entries, about 100 bytes each.
std::string wideFansFile(int headers) {
    std::string s = R"({"headers":{)";
    for (int i = 0; i < headers; ++i) {
        if (i) s += ',';
        s += R"("/lpc/nct6798d/control/)" + std::to_string(i) + R"(":{"mode":"fixed","pct":60,"min":20})";
    }
    return s + "}}";
}

void BM_DecodeWideFansFile(benchmark::State& state) {
    const std::string text = wideFansFile(int(state.range(0)));
    for (auto _ : state) {
        auto cfg = fans::decodeConfig(text);
        benchmark::DoNotOptimize(cfg);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_DecodeWideFansFile)->Arg(100)->Arg(10000);

// For comparison: the library's order-keeping parser looks every name up among the members
// already read, so its time grows with the square of the member count.
void BM_LibraryOrderedParse(benchmark::State& state) {
    const std::string text = wideFansFile(int(state.range(0)));
    for (auto _ : state) {
        auto j = util::ojson::parse(text);
        benchmark::DoNotOptimize(j);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_LibraryOrderedParse)->Arg(100)->Arg(10000);

}  // namespace
