#pragma once
// Looking after LibreHardwareMonitor: is a program running, does a local port answer, start it.
#include <string>

#include "util/clock.h"
#include "util/result.h"

namespace monitor {

// Whether a TCP connection to host:port is accepted within 700 milliseconds.
bool portOpen(const std::string& address);
// Whether a process with this image name runs.
bool procRunning(const std::string& imageName);
// Starts LibreHardwareMonitor unless it answers or runs.
util::Status startLHMDirect();

// True when an attempt for `key` was accepted less than 60 seconds before `now`; otherwise
// notes `now` for the key and returns false.
bool rateLimited(const std::string& key, util::SysTime now);
// Starts LibreHardwareMonitor again on a thread of its own, at most once a minute. Returns
// whether a start was begun.
bool restartLHM();

}  // namespace monitor
