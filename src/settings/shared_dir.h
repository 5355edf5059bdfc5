#pragma once
// Creating the shared settings folder and carrying over the older per-user folder.

#include <string>

#include "util/result.h"

namespace settings {

// Creates the settings folder with its parents. The first call of the process also opens the
// product's own folder under ProgramData to all users (platform::openFolderToUsers), so the
// background agent (running as SYSTEM) and the signed-in user's control panel can both write
// there, while no account can remove or swap what another one wrote.
void ensureSharedDir();

// A folder of programs inside the settings folder (`dir`, e.g. its "esptool" or "OpenRGB"
// folder): made and protected to administrators and its maker when missing; one found open to
// other users is protected again, and refused with `refused` when that does not hold. Nothing
// in it may be started otherwise.
util::Status ensureProtectedFolder(const std::string& dir, const std::string& refused);

// Copies the legacy folder's settings into the settings folder, once: only while the settings
// folder has no "config.json" yet. Per-run files (status, panel address, flash lock) are left
// behind, and files already present are kept. Nothing is reported.
void migrateConfig();

}  // namespace settings
