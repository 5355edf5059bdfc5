#pragma once
// Running the Windows tools that carry out the system actions: hidden, with a time limit, by
// name from PATH.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace platform::win {

struct ToolRun {
    std::string output;  // standard output and error together, trimmed of surrounding blanks
    int exitCode = 0;
};

// Fails when the tool cannot be started or does not end within `limit` (it is ended then).
util::Result<ToolRun> runTool(const std::string& tool, const std::vector<std::string>& args,
                              std::chrono::milliseconds limit);

// What a tool that failed had to say: its output, else its exit status.
std::string complaint(const ToolRun& run);

// A PowerShell literal in single quotes. PowerShell also takes the typographic single quotes
// (U+2018 to U+201B) as quotes, so those are doubled too.
std::string powershellQuote(std::string_view text);

}  // namespace platform::win
