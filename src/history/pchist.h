#pragma once
// The PC sensor history behind the control panel's charts, recorded by the reader loop.
#include <vector>

#include "sensors/tree.h"
#include "util/clock.h"

namespace history {

// Records one row of the tiles' sensors; called by the reader loop every tick.
void recordPCSensors(const std::vector<sensors::reading>& readings, bool ok, util::SysTime now);

}  // namespace history
