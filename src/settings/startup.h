#pragma once
// The run-at-sign-in switch in "startup.json", toggled from the control panel.
#include "util/json_read.h"
#include "util/result.h"

namespace settings {

// The "on" member of "startup.json". A missing, unreadable or invalid file counts as on; a
// valid object without "on" counts as off.
bool startupEnabled();
// Reads the switch's record, {"on": bool}, as the file and the panel's request carry it.
void readStartupSwitch(util::jsonFields& r, bool& on);

// Makes sure the settings folder exists, clears the sign-in entry of older versions
// (its result ignored), then writes "startup.json". Fails only when that write fails.
util::Status setStartup(bool on);

}  // namespace settings
