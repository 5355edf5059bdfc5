/*
 * Holds one process-wide cap as an atomic, so it can be set while other threads start runs.
 */
#include "platform/run_limit.h"

#include <algorithm>
#include <atomic>

#include "platform/process.h"

namespace platform {

namespace {

// Zero: no cap.
std::atomic<long long> capMs{0};

}  // namespace

void capRunLimits(std::chrono::milliseconds cap) { capMs = cap.count(); }

// Under a 5 s cap, 30 s becomes 5 s and 2 s stays.
std::chrono::milliseconds runLimit(std::chrono::milliseconds asked) {
    const long long cap = capMs.load();
    return cap > 0 ? std::min(asked, std::chrono::milliseconds(cap)) : asked;
}

}  // namespace platform
