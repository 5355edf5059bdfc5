#pragma once
// The legacy sensor overrides file "sensors.ini".
#include <string>
#include <vector>

namespace sensors {

// Loads the overrides from the first of `paths` that can be read; returns that path, or empty
// when none was read.
std::string loadOverrides(const std::vector<std::string>& paths);

}  // namespace sensors
