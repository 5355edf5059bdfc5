/*
 * Lets concurrent callers share one fetch through a process-wide record. A caller that finds no
 * fresh result raises the fetching flag, reads without the lock and publishes, while the others
 * wait and then check again.
 */
#include "sensors/recent.h"

#include <condition_variable>
#include <mutex>

namespace sensors {

namespace {

struct shared {
    std::mutex mu;  // guards the fields below
    std::condition_variable done;
    bool fetching = false;
    treeReader tree;  // used by the one caller that fetches
    Source from;
    std::shared_ptr<const recentRead> last;
};

shared& state() {
    static shared s;
    return s;
}

bool sameSource(const Source& a, const Source& b) { return a.url == b.url && a.file == b.file; }

std::shared_ptr<const recentRead> readNow(const Source& src, treeReader& tree) {
    auto r = std::make_shared<recentRead>();
    std::string body;
    r->status = fetch(src, body);
    r->fetched = r->status.has_value();
    if (r->fetched) r->status = tree.read(body, r->readings);
    r->at = util::now();
    return r;
}

}  // namespace

std::shared_ptr<const recentRead> recentReadings(const Source& src, util::Millis maxAge) {
    shared& s = state();
    std::unique_lock lock(s.mu);
    for (;;) {
        // Failed reads are kept and served too, until they age out. A waiter wanting another
        // source finds no match here and fetches in turn.
        if (s.last && sameSource(s.from, src) && util::now() - s.last->at < maxAge) return s.last;
        if (!s.fetching) break;
        s.done.wait(lock);
    }
    s.fetching = true;
    lock.unlock();
    std::shared_ptr<const recentRead> r;
    try {
        r = readNow(src, s.tree);
    } catch (...) {
        // Without this reset, later callers needing a fetch would wait forever; the previous
        // result stays.
        lock.lock();
        s.fetching = false;
        s.done.notify_all();
        throw;
    }
    lock.lock();
    s.fetching = false;
    s.from = src;
    s.last = r;
    s.done.notify_all();
    return r;
}

}  // namespace sensors
