#pragma once
// The display's chart history file, "hist-" + display key + ".txt" in the settings folder:
// written by the display's worker, served to the page's charts by the control panel.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "history/display_hist.h"

namespace history {

// The history file of a display.
std::string histPath(const std::string& displayId);
// The file's content: the "#meta " line, then one line per sample.
std::string histFileText(const histState& h, const std::string& version, util::SysTime now);
// Rewrites the file when the history changed, every 2 seconds while a chart is open and every
// minute otherwise (history/chart_watch.h); a failed write keeps the previous file. The file is
// flushed to the disk at most once a minute.
void histSave(histState& h, const std::string& version, const std::string& displayId);
// Rewrites the file when the history changed since its last save, whenever that was: the
// display's worker is leaving, and the page shows the file of an unplugged display.
void histSaveLast(histState& h, const std::string& version, const std::string& displayId);

// The answer to a chart request: the file's "#meta " members and its samples above `since`,
// or everything with "full" when `session` is not the file's. `file` is the file's content,
// nothing when it could not be read.
nlohmann::json historyReply(const std::optional<std::string>& file, std::string_view since,
                            std::string_view session);
// historyReply for the display's file.
nlohmann::json historyReplyFor(const std::string& displayId, std::string_view since,
                               std::string_view session);

}  // namespace history
