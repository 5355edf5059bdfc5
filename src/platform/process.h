#pragma once
// Running outside programs and Windows tools. Every program is started with its window hidden
// and without a console window; the control panel's browser window is started elsewhere.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace platform {

struct RunOutput {
    std::string output;  // standard output and standard error together, in arrival order
    int exitCode = -1;
    bool timedOut = false;  // the limit passed and the program was ended
};

// Runs a program (a path, or a name looked up on PATH) and waits for it at most `limit`;
// when the limit passes the program is ended. Fails only when it cannot be started.
util::Result<RunOutput> runHidden(const std::string& program, const std::vector<std::string>& args,
                                  std::chrono::milliseconds limit, const std::string& workDir = {});

// As runHidden, and hands every piece of output to `onOutput` as it arrives (from the calling
// thread), so a long run can report its progress.
using OutputSink = std::function<void(std::string_view piece)>;
util::Result<RunOutput> runHiddenWatched(const std::string& program, const std::vector<std::string>& args,
                                         std::chrono::milliseconds limit, const OutputSink& onOutput);

// How a run went, as logs say it: fails with "timed out after 30s" (naming `limit`, the limit
// the caller asked for) or "exit status 1"; succeeds when the program ended by itself with 0.
util::Status runStatus(const RunOutput& run, std::chrono::milliseconds limit);

// For test programs only: every time limit of the runs above is cut to `cap`, so that a tool
// that hangs is ended at once; what callers say of their limit stays theirs.
void capRunLimits(std::chrono::milliseconds cap);

// The file that starting `program` would run: a path as given, a bare name looked up on PATH.
// Empty when there is none.
std::string findProgram(const std::string& program);

// Starts a program without waiting for it. A thread waits for its end and then calls `onExit`
// (when given) with the exit code. Returns the process id.
util::Result<long> startDetached(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& workDir = {},
                                 std::function<void(int exitCode)> onExit = {});

// The file name of the program called `name` on this system: with the program extension on
// Windows, the bare name elsewhere.
std::string programFileName(const std::string& name);

}  // namespace platform
