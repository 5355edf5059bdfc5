#pragma once
// Where the shared settings folder is and what its files are called.
#include <string>

namespace settings {

// THERMAVIX_CONFIG_DIR, else "Zentrova Helmsdeck" in ProgramData, else the legacy folder.
std::string configDir();
// "ThermavixPC" in AppData, else "ThermavixPC" in the working directory.
std::string legacyConfigDir();
// A file in the settings folder.
std::string settingsFile(const std::string& name);
// "config.json".
std::string configPath();
// The display's own layout file ("config-" + key + ".json"), "config.json" for an empty id.
std::string configPathFor(const std::string& displayId);
// The display's own layout file when it exists, else "config.json".
std::string activeConfigPath(const std::string& displayId);
// A display id made safe for file names: every character outside A-Z, a-z, 0-9 and "-"
// becomes "_".
std::string devKey(const std::string& displayId);

}  // namespace settings
