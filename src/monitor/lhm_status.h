#pragma once
// The status word the control panel shows for LibreHardwareMonitor.
#include <functional>
#include <string>

#include "util/clock.h"

namespace monitor {

// One of "ok", "installing", "starting", "noweb", "missing", "notrunning", from whether the
// caller's own sensor fetch just succeeded, the process check (run at most every 2 seconds),
// the background service's heartbeat and the time since the program and the service started.
// Concurrent callers are served one at a time.
std::string lhmStatus(bool fetched, util::SysTime now);

// The process check lhmStatus runs: whether LibreHardwareMonitor runs. Replaceable so
// that tests can play a monitor that runs without answering.
std::function<bool()>& lhmRunningCheck();
// Forgets what lhmStatus remembers and takes `programStart` as the program's start time.
void lhmStatusReset(util::SysTime programStart);

}  // namespace monitor
