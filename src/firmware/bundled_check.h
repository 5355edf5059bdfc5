#pragma once
// The firmware file check of the -checkfw run mode.
#include <string>
#include <vector>

namespace firmware {

// Checks each file the way a firmware update does before flashing; reports on standard output
// and standard error. Returns whether any file failed.
bool runCheckFW(const std::vector<std::string>& paths);

}  // namespace firmware
