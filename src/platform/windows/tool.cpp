#include "platform/windows/tool.h"

#include "platform/process.h"
#include "util/format.h"
#include "util/text.h"

namespace platform::win {

util::Result<ToolRun> runTool(const std::string& tool, const std::vector<std::string>& args,
                              std::chrono::milliseconds limit) {
    auto run = runHidden(tool, args, limit);
    if (!run) return util::fail(run.error());
    if (run->timedOut)
        return util::fail(tool + ": ended after its time limit of " + util::formatDuration(limit));
    return ToolRun{util::trim(run->output), run->exitCode};
}

std::string complaint(const ToolRun& run) {
    return run.output.empty() ? "exit status " + std::to_string(run.exitCode) : run.output;
}

}  // namespace platform::win
