#include "setup/run.h"

#include "platform/process.h"
#include "util/text.h"

namespace setup {

runResult run(std::chrono::milliseconds limit, const std::string& program, const std::vector<std::string>& args) {
    auto ran = platform::runHidden(program, args, limit);
    if (!ran) return {"", util::fail(ran.error()), -1};
    // A program ended at its limit has no exit code of its own.
    return {util::trim(ran->output), platform::runStatus(*ran, limit), ran->timedOut ? -1 : ran->exitCode};
}

}  // namespace setup
