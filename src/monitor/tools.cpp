#include "monitor/tools.h"

#include "platform/env.h"
#include "platform/process.h"
#include "util/format.h"
#include "util/fs.h"
#include "util/tcp.h"
#include "util/text.h"

namespace monitor {

using namespace std::chrono_literals;

std::string installDir() { return platform::programDir(); }

std::string lhmExe() {
    return util::joinPath(util::joinPath(installDir(), "LibreHardwareMonitor"),
                          "LibreHardwareMonitor.exe");
}

cmdResult runCmd(std::chrono::milliseconds limit, const std::string& program,
                 const std::vector<std::string>& args) {
    auto run = platform::runHidden(program, args, limit);
    if (!run) return {{}, util::fail(run.error())};
    cmdResult r{util::trim(run->output), {}};
    if (run->timedOut)
        r.err = util::fail(program + ": ended after its time limit of " +
                           util::formatDuration(limit));
    else if (run->exitCode != 0)
        r.err = util::fail("exit status " + std::to_string(run->exitCode));
    return r;
}

util::Status startAgentElevated() {
    // The task name goes to schtasks in double quotes, inside PowerShell's single quotes.
    const std::string command =
        std::string("Start-Process -FilePath schtasks -ArgumentList '/Run','/TN','\"") +
        agentTaskName + "\"' -Verb RunAs -WindowStyle Hidden -Wait";
    cmdResult r = runCmd(120s, "powershell",
                         {"-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden", "-Command",
                          command});
    if (r.err)
        return {};
    return util::fail("could not start the background service: " +
                      (r.output.empty() ? r.err.error() : r.output));
}

bool portOpen(const std::string& address) {
    return util::tcpAccepts(address, std::chrono::milliseconds(700));
}

bool procRunning(const std::string& imageName) { return platform::imageRunning(imageName); }

}  // namespace monitor
