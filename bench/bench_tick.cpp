// The work every reader tick repeats for as long as the PC is on: flatten the sensor
// document, map it, evaluate a layout and build the tile lines. Measured on the largest real
// document.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "bench_util.h"
#include "sensors/scan.h"
#include "sensors/sensors.h"
#include "tiles/tiles.h"

namespace {

using ojson = nlohmann::ordered_json;

// A layout with automatic tiles and tiles pointing at readings by id, as users set them up.
tiles::Config layoutFor(const std::vector<sensors::reading>& rs) {
    tiles::Config c = tiles::defaultConfig();
    for (size_t i = 5, k = rs.size() / 2; i < tiles::slotCount && k < rs.size(); ++i, k += 7) c.Slots[i].Sensor = rs[k].id;
    return c;
}

// A document read by a reader that has read nothing before: decoded and walked whole.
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

// Tick after tick into the same list, as the reader loop reads: the tree is the one of the
// last tick, so the readings' texts keep their storage.
void BM_ReadTreeReused(benchmark::State& state) {
    const std::string& doc = largestDocument();
    sensors::treeReader reader;
    std::vector<sensors::reading> out;
    (void)reader.read(doc, out);
    allocCounter count{state};
    for (auto _ : state) {
        auto st = reader.read(doc, out);
        benchmark::DoNotOptimize(st);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_ReadTreeReused);

// Other numbers in every value text and raw number, the units and everything else kept.
void vary(ojson& j, size_t k) {
    for (auto& [key, v] : j.items()) {
        if (v.is_structured()) {
            vary(v, k);
        } else if (v.is_number_float()) {
            v = v.get<double>() * (1 + 0.01 * double(k));
        } else if (v.is_string() && (key == "Value" || key == "Min" || key == "Max")) {
            std::string text = v.get<std::string>();
            for (char& c : text)
                if (c >= '0' && c <= '9') c = char('0' + (c - '0' + int(k)) % 10);
            v = text;
        }
    }
}

// The largest document as the monitor sends it tick after tick: the same tree with other
// values. Every value text and every raw number differs from one document to the next.
std::vector<std::string> documentsWithNewValues(size_t count) {
    std::vector<std::string> docs;
    for (size_t k = 1; k <= count; ++k) {
        ojson doc = ojson::parse(largestDocument());
        vary(doc, k);
        docs.push_back(doc.dump(2));
    }
    return docs;
}

// The reader loop's steady state: a document with new values into one of the lists of the
// last ticks (the reader keeps three).
void BM_ReadTreeNewValues(benchmark::State& state) {
    const std::vector<std::string> docs = documentsWithNewValues(8);
    sensors::treeReader reader;
    std::vector<sensors::reading> lists[3];
    size_t i = 0;
    for (auto& l : lists) (void)reader.read(docs[i++ % docs.size()], l);
    int64_t bytes = 0;
    allocCounter count{state};
    for (auto _ : state) {
        const std::string& doc = docs[i % docs.size()];
        auto st = reader.read(doc, lists[i % 3]);
        benchmark::DoNotOptimize(st);
        bytes += int64_t(doc.size());
        ++i;
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ReadTreeNewValues);

// Decoding a document the reader has not seen in this form before (the first tick, or a tree
// that changed): every byte is read.
void BM_DecodeNewDocument(benchmark::State& state) {
    const std::string& doc = largestDocument();
    allocCounter count{state};
    for (auto _ : state) {
        sensors::nodeTree t;
        auto st = sensors::decodeTree(doc, t);
        benchmark::DoNotOptimize(st);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_DecodeNewDocument);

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

// One whole tick for one display, the readings filled into the list of an earlier tick as
// the reader loop does.
void BM_Tick(benchmark::State& state) {
    const std::string& doc = largestDocument();
    tiles::Config cfg = layoutFor(sensors::readTree(doc).value());
    sensors::treeReader reader;
    std::vector<sensors::reading> rs;
    allocCounter count{state};
    for (auto _ : state) {
        (void)reader.read(doc, rs);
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
