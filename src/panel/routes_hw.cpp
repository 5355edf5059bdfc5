
/*
 * Asks the background service to install or start LibreHardwareMonitor, first starting the service
 * with elevation if the request says "elevate=1". The install route only leaves a request file and
 * returns at once, while the start route waits for the monitor's port and explains a timeout. Both
 * judge the service by whether its heartbeat is fresh.
 */
#include "monitor/hwrepair.h"
#include "monitor/tools.h"
#include "monitor/watchdog.h"
#include "panel/routes.h"
#include "platform/actions.h"
#include "settings/agent.h"
#include "settings/requests.h"
#include "settings/shared_dir.h"
#include "util/clock.h"
#include "util/fs.h"

namespace panel {

namespace {

using namespace std::chrono_literals;

const char* const lhmAddress = "127.0.0.1:8085";

// Start failures send their text in an "errors" array; "agent" is added only when withAgent is
// set, which the failed elevation leaves out.
Reply startErrors(bool agent, const std::string& text, bool withAgent) {
    nlohmann::json out{{"ok", false}, {"errors", nlohmann::json::array({text})}};
    if (withAgent) out["agent"] = agent;
    return writeJSON(out);
}

}  // namespace

hwProbes realProbes() { return {monitor::portOpen, platform::programRunning}; }

Reply lhmInstallRoute(const Request& req) {
    if (req.method != "POST") return textError(405, "POST only");
    if (req.query("elevate") == "1") {
        if (auto st = monitor::startAgentElevated(); !st)
            return writeJSON(nlohmann::json{{"ok", false}, {"error", st.error()}});
        util::sleepFor(3s);  // time for the service to come up and write its heartbeat
    }
    // Checked after the wait above, so a service that was just started can already count as alive.
    if (settings::loadAgent().fresh) {
        settings::ensureSharedDir();
        const std::string path = monitor::lhmRequestPath();
        (void)util::writeFileAtomic(path, settings::rfc3339NanoLocal(util::now()), util::FileAccess::allUsers);
        return writeJSON(nlohmann::json{{"ok", true}});
    }
    return writeJSON(nlohmann::json{
        {"ok", false},
        {"agent", false},
        {"error",
         "The Zentrova Helmsdeck background service is not running, so it cannot install the "
         "hardware monitor without a Windows prompt."}});
}

Reply hwStartRoute(const Request& req, const hwProbes& probes) {
    const bool elevate = req.query("elevate") == "1";
    if (elevate) {
        // No start request is made when elevation fails, since the route returns here.
        if (auto st = monitor::startAgentElevated(); !st) return startErrors(false, st.error(), false);
    } else if (!settings::loadAgent().fresh) {
        return startErrors(false,
                           "The Zentrova Helmsdeck background service is not running, so it cannot "
                           "start LibreHardwareMonitor without a Windows prompt.",
                           true);
    }
    (void)settings::requestStart();
    // Up to 20 tries with a one second sleep before each, so even a monitor that is already up is
    // answered after about a second.
    for (int i = 0; i < 20; ++i) {
        util::sleepFor(1s);
        if (probes.portOpen(lhmAddress)) return writeJSON(nlohmann::json{{"ok", true}});
    }
    // Loaded again because the service may have come up, stopped or reported an error during the
    // wait. The causes are tried in order: a dead service first, then its own error, then a
    // running program with a closed port, and last the plain timeout.
    settings::agentLoad agent = settings::loadAgent();
    std::string text;
    if (!agent.fresh)
        text = "The background service did not start.";
    else if (!agent.info.LHMErr.empty())
        text = agent.info.LHMErr;
    else if (probes.programRunning(monitor::lhmProgram))
        text = "LibreHardwareMonitor is running but its web server (port 8085) is not answering. "
               "End LibreHardwareMonitor.exe in Task Manager and press the button again.";
    else
        text = "LibreHardwareMonitor did not start within 20 seconds.";
    return startErrors(agent.fresh, text, true);
}

}  // namespace panel
