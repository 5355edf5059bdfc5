#pragma once
// Clearing the way for file changes: stopping the programs, removing what older installations
// left, and removing the tasks and downloads before an uninstall. Nothing here fails: a tool
// that fails and a file or key that is not there are passed over, so each action can run on
// any system, any number of times. Settings, logs and histories stay.
#include <string>

namespace setup {

// Stops every program of the product and its companions, then waits a second for their files
// to be released.
void killAll();
// Removes the remains of the earlier Thermavix generation and of the earlier installer.
void cleanOld();
// Removes the scheduled tasks, the downloaded companions in `installDir` and the OpenRGB
// choice.
void preUninstall(const std::string& installDir);

}  // namespace setup
