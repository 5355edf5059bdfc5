#pragma once
// Fan and pump header control through LibreHardwareMonitor, one pass per reader tick.
#include <string>
#include <vector>

#include "sensors/tree.h"
#include "util/clock.h"

namespace fans {

// Takes the scheme and host of the reader's sensor address as the address of the control
// requests.
void setLHMBase(const std::string& dataUrl);
// One pass of fan control with this tick's readings.
void fanTick(const std::vector<sensors::reading>& readings, bool ok, util::SysTime now);
// Hands every header this process drove back to the board's own control.
void releaseFans();

}  // namespace fans
