#pragma once
// Fan and pump header control through LibreHardwareMonitor, one pass per reader tick.
#include <string>
#include <vector>

#include "fans/lhm_set.h"
#include "sensors/tree.h"
#include "util/clock.h"

namespace fans {

// One pass of fan control with this tick's readings: re-reads "fans.json", works out each
// configured header's duty, sends it when it changed or is due again, and writes
// "fanstatus.json". `ok` tells whether the readings came from a successful fetch and decode.
void fanTick(const std::vector<sensors::reading>& readings, bool ok, util::SysTime now);

// Hands every header this process drove back to the board's own control. Errors are ignored:
// it runs as the process ends.
void releaseFans();

// Forgets what the control loop remembers (every header, the last status written). A running
// process never needs it; tests use it so that each starts from a fresh process's state.
void forgetFanRuns();

}  // namespace fans
