#include "util/log.h"

#include <cstdio>
#include <ctime>

#include "util/clock.h"
#include "util/format.h"

namespace util {

namespace {

void writeToStdout(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

bool ConsoleLog::print(std::string_view message) {
    // Printed under the lock, so lines from two threads reach the console in the order they
    // were decided on.
    std::lock_guard lock(mu_);
    if (message == last_) return false;
    last_ = message;
    std::string line = clockText(util::now()) + " " + std::string(message) + "\n";
    if (sink_) sink_(line);
    else writeToStdout(line);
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
    // std::localtime shares one buffer per process on some C libraries: one caller at a time.
    static std::mutex mu;
    const std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm lt{};
    {
        std::lock_guard lock(mu);
        if (const std::tm* p = std::localtime(&tt)) lt = *p;
    }
    return util::sprintf("%02d:%02d:%02d", lt.tm_hour, lt.tm_min, lt.tm_sec);
}

}  // namespace util
