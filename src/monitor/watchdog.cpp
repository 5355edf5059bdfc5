#include "monitor/watchdog.h"

namespace monitor {

// Not built yet: nothing is seen running or answering, and nothing can be started.
bool portOpen(const std::string& address) { return false; }

bool procRunning(const std::string& imageName) { return false; }

util::Status startLHMDirect() { return util::fail("not available yet"); }

}  // namespace monitor
