#include "setup/run.h"

#include "platform/process.h"
#include "util/format.h"
#include "util/text.h"

namespace setup {

runResult run(std::chrono::milliseconds limit, const std::string& program, const std::vector<std::string>& args) {
    auto ran = platform::runHidden(program, args, limit);
    if (!ran) return {"", util::fail(ran.error()), -1};
    runResult r{util::trim(ran->output), {}, -1};
    if (ran->timedOut) {
        r.err = util::fail("timed out after " + util::formatDuration(limit));
        return r;
    }
    r.exitCode = ran->exitCode;
    if (ran->exitCode != 0) r.err = util::fail("exit status " + std::to_string(ran->exitCode));
    return r;
}

std::string firstLine(const std::string& output) {
    const auto end = output.find('\n');
    return util::trim(output.substr(0, end));
}

}  // namespace setup
