/*
 * Builds paths from a replaceable folder source that is asked on each call, so lhmExe follows a
 * changed installDirSource at once.
 */
#include "monitor/tools.h"

#include "platform/actions.h"
#include "platform/env.h"
#include "platform/process.h"
#include "util/fs.h"
#include "util/tcp.h"

namespace monitor {

std::function<std::string()>& installDirSource() {
    static std::function<std::string()> source = [] { return platform::programDir(); };
    return source;
}

std::string installDir() { return installDirSource()(); }

std::string lhmExe() {
    return util::joinPath(util::joinPath(installDir(), lhmProgram),
                          platform::programFileName(lhmProgram));
}

util::Status startAgentElevated() {
    if (auto st = platform::runTaskElevated(agentTaskName); !st)
        return util::fail("could not start the background service: " + st.error());
    return {};
}

bool portOpen(const std::string& address) {
    // An accepted connection shows only that something listens at the address, not which program
    // it is.
    return util::tcpAccepts(address, std::chrono::milliseconds(700));
}

}  // namespace monitor
