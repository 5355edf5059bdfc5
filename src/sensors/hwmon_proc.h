#pragma once
// Processor load and memory use from the kernel's process files under a root folder
// (ROOT/proc/stat, ROOT/proc/meminfo).
#include <optional>
#include <string>
#include <vector>

namespace sensors {

// Busy share in percent of the whole processor (first) and of each logical core (then in
// order), over the time since the previous call for the same root. The first call for a root
// measures from boot. Empty when the file cannot be read.
std::vector<double> cpuLoad(const std::string& root);

struct memoryUse {
    double usedGiB = 0;
    double availableGiB = 0;
    double loadPct = 0;  // used share of the total
};
std::optional<memoryUse> readMemory(const std::string& root);

// The processor's model name from ROOT/proc/cpuinfo; empty when unknown.
std::string cpuModel(const std::string& root);

}  // namespace sensors
