#include "util/log.h"

#include "platform/console.h"
#include "platform/time.h"
#include "util/clock.h"
#include "util/format.h"

namespace util {

bool ConsoleLog::print(std::string_view message) {
    Sink sink;
    {
        std::lock_guard lock(mu_);
        if (message == last_) return false;
        last_ = message;
        sink = sink_;
    }
    std::string line = clockText(util::now()) + " " + std::string(message) + "\n";
    if (sink) sink(line);
    else platform::writeStdout(line);
    return true;
}

void ConsoleLog::setSink(Sink sink) {
    std::lock_guard lock(mu_);
    sink_ = std::move(sink);
    last_.clear();
}

ConsoleLog& consoleLog() {
    static ConsoleLog log;
    return log;
}

std::string clockText(std::chrono::system_clock::time_point t) {
    auto lt = platform::localTime(std::chrono::system_clock::to_time_t(t));
    return util::sprintf("%02d:%02d:%02d", lt.tm.tm_hour, lt.tm.tm_min, lt.tm.tm_sec);
}

}  // namespace util
