#include "service/supervisor.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "monitor/hwrepair.h"
#include "monitor/tools.h"
#include "monitor/watchdog.h"
#include "platform/actions.h"
#include "rgb/openrgb_install.h"
#include "settings/agent.h"
#include "settings/requests.h"
#include "settings/shared_dir.h"
#include "settings/startup.h"
#include "util/clock.h"

namespace service {

namespace {

using namespace std::chrono_literals;
using settings::agentInfo;
using settings::agentUpdate;
using settings::requestTime;

// The supervisor's threads. Allocated once and never freed: the heartbeat and the watcher run
// until the process ends, so nothing they use may be destroyed on the way out.
struct Threads {
    std::mutex mu;  // guards `list`
    std::vector<std::thread> list;
    std::atomic<bool> stopping{false};
};

Threads& threads() {
    static Threads* t = new Threads();
    return *t;
}

// Starts a background thread unless the agent is being stopped.
bool spawn(std::function<void()> body) {
    Threads& s = threads();
    std::lock_guard lock(s.mu);
    if (s.stopping) return false;
    s.list.emplace_back(std::move(body));
    return true;
}

// Waits `d` in one-second steps; false when the agent is being stopped.
bool pause(std::chrono::seconds d) {
    for (auto left = d; left > 0s; left -= 1s) {
        util::sleepFor(1s);
        if (threads().stopping) return false;
    }
    return !threads().stopping;
}

// Sleeps through the whole beat: the heartbeat has nothing to do in between, and every wake
// costs the PC something. Stopping waits for the beat to end.
void heartbeat() {
    do {
        agentUpdate([](agentInfo&) {});
        util::sleepFor(3s);
    } while (!threads().stopping);
}

// Passes at once when run at sign-in is on; otherwise waits for a start request written after
// the moment 30 seconds before the gate began, or for run at sign-in to be switched on.
// False when the agent is stopped while waiting.
bool startGate() {
    if (settings::startupEnabled()) return true;
    const util::SysTime since = util::now() - 30s;
    for (;;) {
        if (threads().stopping) return false;
        if (requestTime() > since || settings::startupEnabled()) return true;
        util::sleepFor(1s);
    }
}

void reinstallMonitor() {
    agentUpdate([](agentInfo& a) {
        a.LHMInst = "working";
        a.LHMInstMsg = "Starting...";
    });
    util::Status result = monitor::reinstallLHM([](const std::string& msg) {
        agentUpdate([&](agentInfo& a) { a.LHMInstMsg = msg; });
    });
    agentUpdate([&](agentInfo& a) {
        if (result) {
            a.LHMInst = "done";
            a.LHMInstMsg = "LibreHardwareMonitor is installed and running.";
            a.LHMErr.clear();
        } else {
            a.LHMInst = "error";
            a.LHMInstMsg = result.error();
        }
    });
}

// The control panel's OpenRGB download, run by the service into its protected folder.
void installOpenRGB() {
    agentUpdate([](agentInfo& a) {
        a.ORGBInst = "working";
        a.ORGBInstMsg = "Downloading OpenRGB...";
    });
    util::Status result = rgb::installOpenRGB(rgb::orgbStarter::service);
    agentUpdate([&](agentInfo& a) {
        a.ORGBInst = result ? "done" : "error";
        a.ORGBInstMsg = result ? "OpenRGB installed. Its SDK server is starting." : result.error();
        if (result) a.ORGBErr.clear();
    });
}

// Acts on requests newer than the times noted when it was started.
void requestWatcher(util::SysTime startSeen, util::SysTime lhmSeen, util::SysTime orgbSeen) {
    while (pause(1s)) {
        if (util::SysTime t = requestTime(); t > startSeen) {
            startSeen = t;
            startAll();
        }
        if (util::SysTime t = monitor::lhmRequestTime(); t > lhmSeen) {
            lhmSeen = t;
            reinstallMonitor();
        }
        if (util::SysTime t = rgb::openrgbRequestTime(); t > orgbSeen) {
            orgbSeen = t;
            installOpenRGB();
        }
    }
}

}  // namespace

void startAll() {
    monitor::pawnResult pawn = monitor::ensurePawnIO();
    agentUpdate([&](agentInfo& a) { a.PawnErr = util::errorOf(pawn.err); });

    // A monitor that was running before the driver came would never see it: restart it.
    if (pawn.installedNow && platform::programRunning(monitor::lhmProgram)) {
        (void)platform::stopProgram(monitor::lhmProgram);
        util::sleepFor(1s);
    }

    util::Status lhm = monitor::startLHMDirect();
    agentUpdate([&](agentInfo& a) { a.LHMErr = util::errorOf(lhm); });

    // Only a copy other users cannot change is started; a refused one is reported.
    auto orgbExe = rgb::openRGBToStart(rgb::orgbStarter::service);
    if (!orgbExe) {
        agentUpdate([&](agentInfo& a) { a.ORGBErr = orgbExe.error(); });
    } else if (!orgbExe->empty() && !monitor::portOpen(rgb::orgbAddress) &&
               !platform::programRunning(rgb::orgbProgram)) {
        util::Status orgb = rgb::startOpenRGBServer(rgb::orgbStarter::service);
        agentUpdate([&](agentInfo& a) { a.ORGBErr = util::errorOf(orgb); });
    }
}

void supervisorBegin(bool startPrograms) {
    Threads& s = threads();
    s.stopping = false;
    settings::ensureSharedDir();
    settings::removeLeftoverTemporaries(util::now());
    if (!spawn(heartbeat)) return;
    if (!startGate()) return;
    agentUpdate([](agentInfo& a) {
        a.Active = true;
        a.ActiveAt = util::unixSeconds(util::now());
    });
    if (!startPrograms) return;
    startAll();
    // The request times are noted before the watcher's thread runs, so a request written from
    // now on is never taken for the old one.
    spawn([startSeen = requestTime(), lhmSeen = monitor::lhmRequestTime(), orgbSeen = rgb::openrgbRequestTime()] {
        requestWatcher(startSeen, lhmSeen, orgbSeen);
    });
}

void supervisorStop() {
    Threads& s = threads();
    std::vector<std::thread> list;
    {
        std::lock_guard lock(s.mu);
        s.stopping = true;
        list.swap(s.list);
    }
    for (auto& t : list) t.join();
    settings::agentForget();
}

}  // namespace service
