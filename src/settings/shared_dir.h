#pragma once
// Creating the shared settings folder and carrying over the older per-user folder.

namespace settings {

// Creates the settings folder with its parents. The first call of the process also opens the
// product's own folder under ProgramData to all users (platform::openFolderToUsers), so the
// background agent (running as SYSTEM) and the signed-in user's control panel can both write
// there, while no account can remove or swap what another one wrote.
void ensureSharedDir();

// Copies the legacy folder's settings into the settings folder, once: only while the settings
// folder has no "config.json" yet. Per-run files (status, panel address, flash lock) are left
// behind, and files already present are kept. Nothing is reported.
void migrateConfig();

}  // namespace settings
