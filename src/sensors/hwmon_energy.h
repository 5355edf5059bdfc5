#pragma once
// The processor package's power from the kernel's energy counters. A counter only ever grows
// (up to its range, then it starts again at zero), so the watts are its growth between two
// readings over the time between them.
#include <string>
#include <vector>

#include "sensors/hwmon_files.h"
#include "util/clock.h"

namespace sensors {

struct packagePower {
    std::string name;  // "Package"; "Package #2" for a second processor socket
    std::string sid;   // the sensor id
    double watts = 0;
};

// The package counters under ROOT: the powercap zones named "package-N"
// (ROOT/sys/class/powercap/intel-rapl:N/energy_uj, in microjoules; Intel and AMD processors
// both have them), or where there are none the socket counters of the amd_energy driver among
// `devices` ("Esocket0" as energyN_input). Each is measured since the previous call for the
// same root at `now`: a counter's first reading, a clock that did not advance, and a counter
// that went back without a known range give nothing yet. Counters that cannot be read (only
// root may read them on current kernels) are left out.
std::vector<packagePower> packagePowers(const std::string& root, const std::vector<hwmonDevice>& devices,
                                        util::SysTime now);

}  // namespace sensors
