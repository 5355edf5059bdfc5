#pragma once
// Looking after LibreHardwareMonitor: is a program running, does a local port answer, start it.
#include <string>

#include "util/clock.h"
#include "util/result.h"

namespace monitor {

// Starts LibreHardwareMonitor unless it answers or runs.
util::Status startLHMDirect();

// True when an attempt for `key` was accepted less than 60 seconds before `now`; otherwise
// notes `now` for the key and returns false.
bool rateLimited(const std::string& key, util::SysTime now);
// Starts LibreHardwareMonitor again on a thread of its own, at most once a minute. Returns
// whether a start was begun.
bool restartLHM();

}  // namespace monitor
