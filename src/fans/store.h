#pragma once
// The two fan files of the settings folder: "fans.json" (the settings, written by the control
// panel, read by the control loop every pass) and "fanstatus.json" (what the loop did, read by
// the panel). Both are replaced whole through a ".tmp" file and a rename, so the other process
// sees the old or the new document, never a partial one.
#include <map>
#include <string>
#include <string_view>

#include "fans/types.h"
#include "util/result.h"

namespace fans {

std::string fansPath();
std::string fanStatusPath();

// The stored settings as they are (not validated); empty when the file is missing, unreadable
// or damaged.
std::map<std::string, fanSetting> loadFanConfig();
// Writes the settings, one blank of indentation per level, keys in ascending byte order. On a
// failure the previous file stays.
util::Status saveFanConfig(const std::map<std::string, fanSetting>& headers);

// The statuses the control loop wrote last; empty when missing or unreadable.
std::map<std::string, fanStatus> loadFanStatus();
// Writes "fanstatus.json" as one compact object.
util::Status saveFanStatus(const std::map<std::string, fanStatus>& statuses);
// That object as text.
std::string fanStatusText(const std::map<std::string, fanStatus>& statuses);

}  // namespace fans
