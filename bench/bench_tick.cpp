// The work every reader tick repeats for as long as the PC is on: flatten the sensor
// document, map it, evaluate a layout and build the tile lines. Measured on the largest real
// document.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <nlohmann/json.hpp>

#include "sensors/sensors.h"
#include "tiles/tiles.h"
#include "util/fs.h"

// Counts heap allocations, so the benchmarks can report how many one tick makes.
namespace {
std::atomic<int64_t> allocations{0};
}

void* operator new(std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Reports the allocations made per iteration of the benchmark loop.
struct allocCounter {
    benchmark::State& state;
    int64_t start = allocations.load();
    ~allocCounter() {
        if (state.iterations() > 0)
            state.counters["allocs/iter"] = double(allocations.load() - start) / double(state.iterations());
    }
};

// The largest document of the real samples.
const std::string& largestDocument() {
    static const std::string doc = [] {
        std::filesystem::path best;
        uintmax_t bestSize = 0;
        for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(ZH_FIXTURES_DIR) / "lhm")) {
            if (e.path().extension() != ".json") continue;
            if (e.file_size() > bestSize) {
                bestSize = e.file_size();
                best = e.path();
            }
        }
        auto text = util::readFile(best.string());
        if (!text) throw std::runtime_error(text.error());
        return *text;
    }();
    return doc;
}

// A layout with automatic tiles and tiles pointing at readings by id, as users set them up.
tiles::Config layoutFor(const std::vector<sensors::reading>& rs) {
    tiles::Config c = tiles::defaultConfig();
    for (size_t i = 5, k = rs.size() / 2; i < tiles::slotCount && k < rs.size(); ++i, k += 7) c.Slots[i].Sensor = rs[k].id;
    return c;
}

void BM_ReadTree(benchmark::State& state) {
    const std::string& doc = largestDocument();
    allocCounter count{state};
    for (auto _ : state) {
        auto rs = sensors::readTree(doc);
        benchmark::DoNotOptimize(rs);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_ReadTree);

// The same document as the monitor sends it: on one line, without indentation.
void BM_ReadTreeCompact(benchmark::State& state) {
    const std::string doc = nlohmann::ordered_json::parse(largestDocument()).dump();
    allocCounter count{state};
    for (auto _ : state) {
        auto rs = sensors::readTree(doc);
        benchmark::DoNotOptimize(rs);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_ReadTreeCompact);

void BM_MapReadings(benchmark::State& state) {
    auto rs = sensors::readTree(largestDocument()).value();
    allocCounter count{state};
    for (auto _ : state) {
        auto m = sensors::mapReadings(rs);
        benchmark::DoNotOptimize(m);
    }
    state.counters["readings"] = double(rs.size());
}
BENCHMARK(BM_MapReadings);

void BM_Lines(benchmark::State& state) {
    auto rs = sensors::readTree(largestDocument()).value();
    tiles::Config cfg = layoutFor(rs);
    allocCounter count{state};
    for (auto _ : state) {
        auto vals = tiles::evalSlots(rs, cfg);
        std::string out;
        for (size_t i = 0; i < tiles::slotCount; ++i) out += tiles::slotLine(i, cfg, vals);
        out += tiles::valueLine(cfg, vals);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Lines);

// One whole tick for one display.
void BM_Tick(benchmark::State& state) {
    const std::string& doc = largestDocument();
    tiles::Config cfg = layoutFor(sensors::readTree(doc).value());
    allocCounter count{state};
    for (auto _ : state) {
        auto rs = sensors::readTree(doc).value();
        auto m = sensors::mapReadings(rs);
        auto vals = tiles::evalSlots(rs, cfg);
        std::string out;
        for (size_t i = 0; i < tiles::slotCount; ++i) out += tiles::slotLine(i, cfg, vals);
        out += tiles::valueLine(cfg, vals);
        benchmark::DoNotOptimize(m);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_Tick);

// For comparison: decoding the same document into a full DOM, without flattening it.
void BM_FullDomParse(benchmark::State& state) {
    const std::string& doc = largestDocument();
    allocCounter count{state};
    for (auto _ : state) {
        auto j = nlohmann::json::parse(doc);
        benchmark::DoNotOptimize(j);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_FullDomParse);

}  // namespace
