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

// A list with the shape it holds. Published lists are never changed, so the shape stays
// true while the list waits here.
struct pooledList {
    std::vector<sensors::reading> list;
    uint64_t shape = 0;
};

// Lists that nothing holds any more, waiting for a tick to fill them again.
struct listPool {
    std::mutex mu;
    std::vector<std::unique_ptr<pooledList>> free;
};

listPool& pool() {
    // Never destroyed: a list may come back while the process ends.
    static listPool* p = new listPool;
    return *p;
}

void giveBack(pooledList* list) {
    std::unique_ptr<pooledList> owned(list);
    listPool& p = pool();
    std::lock_guard lock(p.mu);
    if (p.free.size() < 3) p.free.push_back(std::move(owned));
}

}  // namespace

RecycledList recycledList() {
    std::unique_ptr<pooledList> list;
    {
        listPool& p = pool();
        std::lock_guard lock(p.mu);
        if (!p.free.empty()) {
            list = std::move(p.free.back());
            p.free.pop_back();
        }
    }
    if (!list) list = std::make_unique<pooledList>();
    std::shared_ptr<pooledList> owner(list.release(), giveBack);
    uint64_t* shape = &owner->shape;
    return {std::shared_ptr<std::vector<sensors::reading>>(owner, &owner->list), shape};
}

}  // namespace reader
