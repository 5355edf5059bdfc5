#pragma once
// The automatic mapping: one value for each well-known quantity, picked from whatever
// sensors this PC reports, so that a tile set to "auto:" + key shows a sensible number
// without setup. A legacy "sensors.ini" can pin a key to a named sensor.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sensors/overrides.h"
#include "sensors/tree.h"

namespace sensors {

// Key to value; keys without a value are absent. Keys are in ascending byte order.
using mapping = std::map<std::string, double, std::less<>>;

// The mapping keys in their fixed order (the order of the legacy "#SI" line).
inline constexpr std::array<std::string_view, 9> mappingKeys = {
    "CPU", "GPU", "GPUHOT", "GPUMEM", "MB", "VRM", "MEM", "DRV", "PWR"};

// True for a temperature that must not be mapped automatically: out of range (0 or below,
// above 150) or a limit rather than a measurement.
bool junk(const reading& r);

// Picks each key's value from the readings (in tree order), then applies the overrides.
mapping mapReadings(const std::vector<reading>& readings);
// The same for a list of a known shape (`treeReader`): which readings each key may take is
// worked out once per shape, and each call looks only at those readings' values. A shape of 0
// maps the list as above.
mapping mapReadings(const std::vector<reading>& readings, uint64_t shape);

}  // namespace sensors
