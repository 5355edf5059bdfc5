#include "service/readings.h"

#include <mutex>

namespace reader {

namespace {
std::mutex mu;
Published& current() {
    static Published p{std::make_shared<const std::vector<sensors::reading>>(), false};
    return p;
}
}  // namespace

void setReadings(std::vector<sensors::reading> list, bool ok) {
    setReadings(std::make_shared<const std::vector<sensors::reading>>(std::move(list)), ok);
}

void setReadings(ReadingList list, bool ok, MappingPtr mapped) {
    std::lock_guard lock(mu);
    current() = Published{std::move(list), ok, std::move(mapped)};
}

Published getReadings() {
    std::lock_guard lock(mu);
    return current();
}

namespace {

// Lists that nothing holds any more, waiting for a tick to fill them again.
struct listPool {
    std::mutex mu;
    std::vector<std::unique_ptr<std::vector<sensors::reading>>> free;
};

listPool& pool() {
    // Never destroyed: a list may come back while the process ends.
    static listPool* p = new listPool;
    return *p;
}

void giveBack(std::vector<sensors::reading>* list) {
    std::unique_ptr<std::vector<sensors::reading>> owned(list);
    listPool& p = pool();
    std::lock_guard lock(p.mu);
    if (p.free.size() < 3) p.free.push_back(std::move(owned));
}

}  // namespace

std::shared_ptr<std::vector<sensors::reading>> recycledList() {
    std::unique_ptr<std::vector<sensors::reading>> list;
    {
        listPool& p = pool();
        std::lock_guard lock(p.mu);
        if (!p.free.empty()) {
            list = std::move(p.free.back());
            p.free.pop_back();
        }
    }
    if (!list) list = std::make_unique<std::vector<sensors::reading>>();
    return std::shared_ptr<std::vector<sensors::reading>>(list.release(), giveBack);
}

}  // namespace reader
