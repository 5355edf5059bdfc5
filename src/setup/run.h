#pragma once
// Running the Windows tools and outside programs of the installer's actions: hidden, without a
// console window, output and errors read together, ended at a time limit.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "util/result.h"

namespace setup {

// The Windows tools the installer's actions ask for, by the names the system knows them.
namespace tool {
inline constexpr const char* schtasks = "schtasks";
inline constexpr const char* reg = "reg";
inline constexpr const char* sc = "sc";
inline constexpr const char* taskkill = "taskkill";
inline constexpr const char* icacls = "icacls";
inline constexpr const char* powershell = "powershell";
}  // namespace tool

struct runResult {
    std::string output;  // standard output and error together, without white space at both ends
    util::Status err;    // "timed out after 30s", "exit status 1", or why it did not start
    int exitCode = -1;   // the program's exit code when it ended by itself
    bool ok() const { return err.has_value(); }  // started, ended in time, exit code 0
};

// Runs `program` (a name looked up on the search path, or a full path) and waits at most
// `limit` for it; a program still running then is ended.
runResult run(std::chrono::milliseconds limit, const std::string& program, const std::vector<std::string>& args);

// The first line of a tool's output: what a failure log shows of it.
std::string firstLine(const std::string& output);

// What `run` starts programs with; the platform's runner unless a test wraps it.
using runner = std::function<util::Result<platform::RunOutput>(
    const std::string& program, const std::vector<std::string>& args, std::chrono::milliseconds limit)>;
runner& runnerSlot();

}  // namespace setup
