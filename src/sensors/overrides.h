#pragma once
// The legacy override file "sensors.ini": lines "KEY = path suffix" that pin a mapping key
// to the first sensor whose path ends with that suffix.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sensors {

// Reads the first readable file of `paths` into the process-wide override table (key in
// upper case to a path suffix in lower case) and returns its path, or empty text when none
// could be read (the table is then empty). Called once at start, before any mapping; the
// table is only read afterwards, so mapping needs no lock.
std::string loadOverrides(const std::vector<std::string>& paths);

// The override table in force.
const std::map<std::string, std::string>& overrides();
// Counts the loads of the table, so what was worked out from one table is not used with the next.
uint64_t overridesLoaded();

}  // namespace sensors
