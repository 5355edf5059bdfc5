// The chart routes parse a whole hour of history on every poll (once a second per open
// chart), and the reader rewrites the PC history file every 2 seconds: measured on full hours.
#include <benchmark/benchmark.h>

#include <cmath>

#include "history/display_hist.h"
#include "history/hist_file.h"
#include "history/pchist_file.h"

namespace {

constexpr long long hourStart = 1'700'000'000'000;

// An hour of one row a second for 20 series, some without a reading.
history::pcHist fullPCHour() {
    history::pcHist h;
    for (int i = 0; i < 20; ++i)
        h.Series.push_back({"sensor/" + std::to_string(i) + "|TILE " + std::to_string(i), "TILE", "°C",
                            "sensor/" + std::to_string(i), i % 9});
    for (long long s = 0; s < 3600; ++s) {
        history::pcRow row{hourStart + s * 1000, {}};
        for (int i = 0; i < 20; ++i) row.V.push_back(i == 7 ? std::nan("") : 40 + (s * 7 + i) % 300 / 7.0);
        h.rows.push_back(std::move(row));
    }
    return h;
}

void BM_PCHistoryPoll(benchmark::State& state) {
    const std::string file = history::pcHistText(fullPCHour());
    // The chart asks for the rows since its last one: usually one or two.
    const std::string since = std::to_string(hourStart + 3598 * 1000);
    for (auto _ : state) benchmark::DoNotOptimize(history::pcHistoryReply(file, since, "0"));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_PCHistoryPoll);

// Every save after the first: the rows' lines are kept from the save before.
void BM_PCHistoryFile(benchmark::State& state) {
    const auto h = fullPCHour();
    for (auto _ : state) benchmark::DoNotOptimize(history::pcHistText(h));
}
BENCHMARK(BM_PCHistoryFile);

// The first save after a load, every row formatted anew (as every save did before rows kept
// their lines).
void BM_PCHistoryFileFresh(benchmark::State& state) {
    auto h = fullPCHour();
    for (auto _ : state) {
        for (auto& row : h.rows) row.line.clear();
        benchmark::DoNotOptimize(history::pcHistText(h));
    }
}
BENCHMARK(BM_PCHistoryFileFresh);

// A display's full hour: one sample a second.
history::histState fullDisplayHour() {
    history::histState h;
    h.supported = 1;
    h.id = "s";
    for (long long s = 1; s <= 3600; ++s)
        history::add(h, s, hourStart + s * 1000, {400, 410, 250, 255, 1200, 1300, 2400, history::missingValue});
    return h;
}

// A display's worker writes this every 2 seconds once its hour is full.
void BM_DisplayHistoryFile(benchmark::State& state) {
    const auto h = fullDisplayHour();
    for (auto _ : state) benchmark::DoNotOptimize(history::histFileText(h, "1.0.20", util::SysTime{}));
}
BENCHMARK(BM_DisplayHistoryFile);

void BM_DisplayHistoryPoll(benchmark::State& state) {
    const auto h = fullDisplayHour();
    const std::string file = history::histFileText(h, "1.0.20", util::SysTime{});
    for (auto _ : state) benchmark::DoNotOptimize(history::historyReply(file, "3599", "s"));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_DisplayHistoryPoll);

}  // namespace
