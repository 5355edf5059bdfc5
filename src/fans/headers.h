#pragma once
// Finding the controllable fan and pump headers among the hardware monitor's readings.
#include <string_view>
#include <vector>

#include "fans/types.h"
#include "sensors/tree.h"

namespace fans {

// True when a header or fan name reads like a pump ("Pump Fan", "AIO_PUMP", "CPU_OPT"), in any
// letter case.
bool pumpMatch(std::string_view name);

// Every control reading with a sensor id is a header, paired with its fan reading (same
// hardware path and name, or the same sensor id with "/fan/" for "/control/"); sorted by id.
std::vector<fanHeader> discoverHeaders(const std::vector<sensors::reading>& readings);

}  // namespace fans
