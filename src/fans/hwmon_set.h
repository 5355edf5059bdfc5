#pragma once
// Fan headers of the kernel's hardware monitor devices: a header is a "pwmN" file with its
// "pwmN_enable" beside it. Setting a duty takes the header into manual mode; handing it back
// restores the mode the header was in before this process first took it.
#include <string>

#include "sensors/source.h"
#include "util/result.h"

namespace fans {

// Sets the header `id` (a control sensor id of the kernel's sensor document) under `root`:
// `value` is a whole percentage, written as a duty of 0 to 255 after "1" (manual) in its
// enable file; an empty value hands the header back. The error names the file that could not
// be written, or says that the header is not there.
util::Status hwmonSetControl(const std::string& root, const std::string& id, const std::string& value);

// Points the control loop's requests at the sensors' own source: the kernel's files for a
// "hwmon:" source, LibreHardwareMonitor's web server otherwise. Called once before the first
// pass.
void useControlOf(const sensors::Source& src);

// Forgets the modes found at start; tests use it so that each begins as a fresh process.
void forgetHwmonModes();

}  // namespace fans
