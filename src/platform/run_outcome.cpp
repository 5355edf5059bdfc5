// What the runners of every system share: how a run went, and the cap a test program may put
// on every time limit.
#include "platform/run_limit.h"

#include <algorithm>
#include <atomic>

#include "platform/process.h"
#include "util/format.h"

namespace platform {

namespace {

// Zero: no cap.
std::atomic<long long> capMs{0};

}  // namespace

void capRunLimits(std::chrono::milliseconds cap) { capMs = cap.count(); }

util::Status runStatus(const RunOutput& run, std::chrono::milliseconds limit) {
    if (run.timedOut) return util::fail("timed out after " + util::formatDuration(limit));
    if (run.exitCode != 0) return util::fail("exit status " + std::to_string(run.exitCode));
    return {};
}

std::chrono::milliseconds runLimit(std::chrono::milliseconds asked) {
    const long long cap = capMs.load();
    return cap > 0 ? std::min(asked, std::chrono::milliseconds(cap)) : asked;
}

}  // namespace platform
