/*
 * Holds the process-wide clock in a function-local static, built with real time on first use;
 * useRealClock assigns into it, so references from clock() stay valid.
 */
#include "util/clock.h"

#include <thread>

namespace util {

namespace {
Clock realClock() {
    return Clock{[] { return std::chrono::system_clock::now(); },
                 [](Millis d) { std::this_thread::sleep_for(d); }};
}
}  // namespace

Clock& clock() {
    static Clock c = realClock();
    return c;
}

void useRealClock() { clock() = realClock(); }

long long unixSeconds(SysTime t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

}  // namespace util
