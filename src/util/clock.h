#pragma once
// The one clock of the program. Code that decides on elapsed time reads it here (or takes
// `now` as a parameter) and waits through `sleep`, so tests can drive time without waiting.
#include <chrono>
#include <functional>

namespace util {

using SysTime = std::chrono::system_clock::time_point;
using Millis = std::chrono::milliseconds;

struct Clock {
    std::function<SysTime()> now;
    std::function<void(Millis)> sleep;
};

// The process-wide clock slot; real time until a test replaces it.
Clock& clock();
inline SysTime now() { return clock().now(); }
inline void sleepFor(Millis d) { clock().sleep(d); }
// Restores the real clock.
void useRealClock();

// Seconds since 1970 UTC, as shared JSON files carry them.
long long unixSeconds(SysTime t);

}  // namespace util
