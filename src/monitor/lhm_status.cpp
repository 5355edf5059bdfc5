#include "monitor/lhm_status.h"

#include <mutex>
#include <optional>

#include "monitor/tools.h"
#include "monitor/watchdog.h"
#include "platform/actions.h"
#include "settings/agent.h"
#include "util/fs.h"

namespace monitor {

namespace {

using namespace std::chrono_literals;

// Grace after the program or the background service started, before a monitor that does not
// run counts as a problem.
constexpr auto startGrace = 60s;
// How long a running monitor may take to open its web server.
constexpr auto webGrace = 90s;

struct memory {
    std::mutex mu;
    util::SysTime lastCheck{};
    bool running = false;
    std::optional<util::SysTime> runningSince;
    util::SysTime programStart = util::now();
};

memory& mem() {
    static memory m;
    return m;
}

// Taken at start-up, so the grace counts from the program's start rather than the first call.
[[maybe_unused]] const bool startNoted = (mem(), true);

}  // namespace

std::function<bool()>& lhmRunningCheck() {
    static std::function<bool()> check = [] { return platform::programRunning(lhmProgram); };
    return check;
}

void lhmStatusReset(util::SysTime programStart) {
    memory& m = mem();
    std::lock_guard lock(m.mu);
    m.lastCheck = {};
    m.running = false;
    m.runningSince.reset();
    m.programStart = programStart;
}

std::string lhmStatus(bool fetched, util::SysTime now) {
    memory& m = mem();
    std::lock_guard lock(m.mu);
    if (fetched) {
        m.runningSince.reset();
        return "ok";
    }
    if (m.lastCheck == util::SysTime{} || now - m.lastCheck > 2s) {
        m.running = lhmRunningCheck()();
        m.lastCheck = now;
        if (!m.running) m.runningSince.reset();
        else if (!m.runningSince) m.runningSince = now;
    }

    settings::agentLoad agent = settings::loadAgent();
    if (agent.fresh && agent.info.LHMInst == "working") return "installing";

    bool grace = now - m.programStart < startGrace;
    if (agent.fresh && agent.info.ActiveAt > 0 &&
        now - util::SysTime(std::chrono::seconds(agent.info.ActiveAt)) < startGrace)
        grace = true;

    if (m.running) return grace || now - *m.runningSince < webGrace ? "starting" : "noweb";
    bool present = util::fileExists(lhmExe());
    if (grace && (present || agent.fresh)) return "starting";
    return present ? "notrunning" : "missing";
}

}  // namespace monitor
