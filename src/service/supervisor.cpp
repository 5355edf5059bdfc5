#include "service/supervisor.h"

#include <atomic>
#include <chrono>
#include <optional>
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

constexpr auto beatEvery = 3s;
constexpr auto lookEvery = 1s;

// The request files' times last acted on.
struct Noted {
    util::SysTime start, lhm, orgb;
};

// The supervisor's threads: one for the heartbeat and the request watcher, which share their
// wake-ups, and one at a time for a requested action, so the heartbeat goes on while a long
// reinstall runs. Allocated once and never freed: the threads run until the process ends, so
// nothing they use may be destroyed on the way out.
struct Threads {
    std::mutex mu;  // guards the members below but `stopping`
    std::thread watcher;
    std::thread action;
    bool acting = false;         // `action` runs; requests wait until it ends
    std::optional<Noted> noted;  // set when the request watcher starts
    std::atomic<bool> stopping{false};
};

Threads& threads() {
    static Threads* t = new Threads();
    return *t;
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

// The requested actions due now, in the order the watcher has always taken them; notes the
// times it acts on.
std::vector<void (*)()> dueActions(Noted& n) {
    std::vector<void (*)()> due;
    if (util::SysTime t = requestTime(); t > n.start) {
        n.start = t;
        due.push_back(startAll);
    }
    if (util::SysTime t = monitor::lhmRequestTime(); t > n.lhm) {
        n.lhm = t;
        due.push_back(reinstallMonitor);
    }
    if (util::SysTime t = rgb::openrgbRequestTime(); t > n.orgb) {
        n.orgb = t;
        due.push_back(installOpenRGB);
    }
    return due;
}

// Starts the actions of requests newer than the noted times on the action thread. Requests
// written while an action runs are seen after it ends. False until the watcher is started.
bool lookAtRequests() {
    Threads& s = threads();
    std::lock_guard lock(s.mu);
    if (!s.noted) return false;
    if (s.acting || s.stopping) return true;
    auto due = dueActions(*s.noted);
    if (due.empty()) return true;
    if (s.action.joinable()) s.action.join();  // the last action, already ended
    s.acting = true;
    s.action = std::thread([due = std::move(due)] {
        for (auto act : due) act();
        Threads& t = threads();
        std::lock_guard done(t.mu);
        t.acting = false;
    });
    return true;
}

// The heartbeat every `beatEvery` and, once started, the request watcher every `lookEvery`,
// on one thread: the beat rides on every third look instead of waking the PC by itself.
// The first beat comes at once, even when the agent is stopped before the thread got to run.
void heartbeatAndWatcher() {
    util::SysTime lastBeat = util::now();
    agentUpdate([](agentInfo&) {});
    while (!threads().stopping) {
        const bool watching = lookAtRequests();
        util::sleepFor(watching ? lookEvery : beatEvery);
        if (threads().stopping) return;
        const util::SysTime now = util::now();
        if (now - lastBeat >= beatEvery || now < lastBeat) {
            agentUpdate([](agentInfo&) {});
            lastBeat = now;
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
    {
        std::lock_guard lock(s.mu);
        s.noted.reset();
        if (!s.watcher.joinable()) s.watcher = std::thread(heartbeatAndWatcher);
    }
    if (!startGate()) return;
    agentUpdate([](agentInfo& a) {
        a.Active = true;
        a.ActiveAt = util::unixSeconds(util::now());
    });
    if (!startPrograms) return;
    startAll();
    // The request times are noted before the watcher looks, so a request written from now on
    // is never taken for the old one.
    Noted noted{requestTime(), monitor::lhmRequestTime(), rgb::openrgbRequestTime()};
    std::lock_guard lock(s.mu);
    s.noted = noted;
}

void supervisorStop() {
    Threads& s = threads();
    s.stopping = true;
    std::thread watcher, action;
    {
        std::lock_guard lock(s.mu);
        watcher.swap(s.watcher);
    }
    // The watcher starts no action once it has ended.
    if (watcher.joinable()) watcher.join();
    {
        std::lock_guard lock(s.mu);
        action.swap(s.action);
        s.noted.reset();
    }
    if (action.joinable()) action.join();
    settings::agentForget();
}

}  // namespace service
