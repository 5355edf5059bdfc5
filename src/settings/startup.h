#pragma once
// The run-at-sign-in switch in "startup.json", toggled from the control panel, and the system's
// own part of it where a service manager runs the background service.
#include "util/json_read.h"
#include "util/result.h"

namespace settings {

// The "on" member of "startup.json". A missing, unreadable or invalid file counts as on; a
// valid object without "on" counts as off.
bool startupEnabled();
// Reads the switch's record, {"on": bool}, as the file and the panel's request carry it.
void readStartupSwitch(util::jsonFields& r, bool& on);

// Makes sure the settings folder exists, then has the system follow the switch: where a
// service manager runs the background service, the service starts with the system (and now)
// or no longer (and stops now), and the control panel's sign-in entry is set or cleared;
// elsewhere the sign-in entry of older versions is cleared (its result ignored). Then writes
// "startup.json". Fails when the service manager refuses (nothing is written then) or the
// write fails; a service manager that does not answer only leaves a line in the log.
util::Status setStartup(bool on);

// The switch as the control panel shows it: `startupEnabled`, and where a service manager runs
// the background service, whether it starts the service with the system, so a service switched
// off by other means shows as off.
bool runAtStartupShown();

// Has the service manager start the background service unless it runs. Nothing to do where the
// program's own start request is the way (no service manager); fails, saying why, where the
// system's service manager does not answer or refuses.
util::Status startBackgroundService();

}  // namespace settings
