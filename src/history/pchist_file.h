#pragma once
// The PC history file, "pchist-pc.txt" in the settings folder: written by the reader loop at
// most every 2 seconds, read back when the reader starts and served by the control panel.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "history/pchist.h"

namespace history {

// The name the reader records its history under.
inline constexpr const char* pcHistName = "pc";

// "pchist-" + the display key of `name` + ".txt" in the settings folder.
std::string pcHistPath(const std::string& name);
// A value rounded to 3 decimals in its shortest plain form ("45", "45.125", "0.1").
std::string fmtNum(double v);
// The file's content: the "#meta " line, then one line per row.
std::string pcHistText(const pcHist& h);
// Writes the history when it changed and 2 seconds have passed since the last save; a failed
// write keeps the previous file. The file is flushed to the disk at most once a minute.
void save(pcHist& h, const std::string& name, util::SysTime now);
// Writes what changed since the last save whatever its age, flushed to the disk.
void saveAtStop(pcHist& h, const std::string& name, util::SysTime now);
// The history of the file, its revision raised by one, trimmed at `now`; an empty history
// when the file is missing or damaged.
pcHist loadPCHist(const std::string& name, util::SysTime now);

// The answer to a chart request: the file's "#meta " members and its rows newer than `since`,
// or every row with "full" when `rev` is not the file's revision. `file` is the file's
// content, nothing when it could not be read.
nlohmann::json pcHistoryReply(const std::optional<std::string>& file, std::string_view since,
                              std::string_view rev);
// pcHistoryReply for the reader's file.
nlohmann::json pcHistoryReplyFor(std::string_view since, std::string_view rev);

}  // namespace history
