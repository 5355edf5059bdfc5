#include "history/hist_write.h"

#include <mutex>
#include <set>

#include "util/fs.h"

namespace history {

namespace {

// Written by the reader loop and every display's worker; flushed by whoever stops the service.
std::mutex pendingMu;
std::set<std::string>& pending() {
    static std::set<std::string> paths;  // guarded by pendingMu
    return paths;
}

}  // namespace

util::Status writeHistory(const std::string& path, std::string_view text, util::SysTime& flushed,
                          util::SysTime now) {
    // The first save of a history, and one after the clock went back, is flushed as well.
    const bool durable = flushed == util::SysTime{} || now < flushed || now - flushed >= flushEvery;
    auto st = util::writeFileAtomic(path, text, util::FileAccess::owner,
                                    durable ? util::Durability::durable : util::Durability::replaceOnly);
    if (!st) return st;
    std::lock_guard lock(pendingMu);
    if (durable) {
        flushed = now;
        pending().erase(path);
    } else {
        pending().insert(path);
    }
    return {};
}

size_t flushSavedHistories() {
    std::set<std::string> paths;
    {
        std::lock_guard lock(pendingMu);
        paths.swap(pending());
    }
    size_t flushed = 0;
    for (const auto& p : paths)
        if (util::flushFile(p)) ++flushed;
    return flushed;
}

}  // namespace history
