#pragma once
// Repairing LibreHardwareMonitor and installing the PawnIO sensor driver.
#include <functional>
#include <string>

#include "util/clock.h"
#include "util/result.h"

namespace monitor {

struct pawnResult {
    bool installedNow = false;  // this call ran the PawnIO setup successfully
    util::Status err;
};

// Installs the PawnIO driver when it is missing.
pawnResult ensurePawnIO();

// The full reinstall of LibreHardwareMonitor; `progress` gets a short text before each stage.
util::Status reinstallLHM(const std::function<void(const std::string&)>& progress);

// The request file the control panel writes to ask for a reinstall ("lhm.request").
std::string lhmRequestPath();
// Its modification time, or the zero time when it does not exist.
util::SysTime lhmRequestTime();

}  // namespace monitor
