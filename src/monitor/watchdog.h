#pragma once
// Looking after LibreHardwareMonitor: is a program running, does a local port answer, start it.
#include <string>

#include "util/result.h"

namespace monitor {

// Whether a TCP connection to host:port is accepted within 700 milliseconds.
bool portOpen(const std::string& address);
// Whether a process with this image name runs.
bool procRunning(const std::string& imageName);
// Starts LibreHardwareMonitor unless it answers or runs.
util::Status startLHMDirect();

}  // namespace monitor
