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

void setReadings(ReadingList list, bool ok) {
    std::lock_guard lock(mu);
    current() = Published{std::move(list), ok};
}

Published getReadings() {
    std::lock_guard lock(mu);
    return current();
}

}  // namespace reader
