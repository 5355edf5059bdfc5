/*
 * Counts heap allocations by replacing the global operator new, and loads the biggest JSON sample
 * once for all callers to share. The count covers the whole process, so callers compare two
 * readings of it.
 */
#include "bench_util.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <stdexcept>

#include "util/fs.h"

namespace {
std::atomic<int64_t> allocations{0};
}

void* operator new(std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would pass for exhausted memory here, so a zero-size
    // request asks for one byte.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

int64_t allocationsSoFar() { return allocations.load(std::memory_order_relaxed); }

const std::string& largestDocument() {
    // Runs on the first call; if it throws, the next call tries again.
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
