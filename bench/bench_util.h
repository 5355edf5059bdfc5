#pragma once
// What the benchmarks share: the allocation count and the largest real sensor document.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

// Heap allocations made by the process so far (every operator new is counted).
int64_t allocationsSoFar();

// Reports the allocations made per iteration of the benchmark loop.
struct allocCounter {
    benchmark::State& state;
    int64_t start = allocationsSoFar();
    ~allocCounter() {
        if (state.iterations() > 0)
            state.counters["allocs/iter"] = double(allocationsSoFar() - start) / double(state.iterations());
    }
};

// The largest document of the real samples.
const std::string& largestDocument();
