#include "settings/agent.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "monitor/hwrepair.h"
#include "monitor/tools.h"
#include "monitor/watchdog.h"
#include "platform/env.h"
#include "platform/process.h"
#include "rgb/openrgb_install.h"
#include "settings/paths.h"
#include "settings/requests.h"
#include "settings/shared_dir.h"
#include "util/clock.h"
#include "util/fs.h"
#include "util/text.h"

namespace settings {

namespace {

using namespace std::chrono_literals;

// Process-wide state. Allocated once and never freed: the heartbeat and the watcher run until
// the process ends, so nothing they use may be destroyed on the way out.
struct AgentState {
    std::mutex mu;  // guards `info`
    agentInfo info;

    std::mutex threadsMu;  // guards `threads`
    std::vector<std::thread> threads;
    std::atomic<bool> stopping{false};
};

AgentState& state() {
    static AgentState* s = new AgentState();
    return *s;
}

std::string agentPath() { return settingsFile("agent.json"); }

// Starts a background thread unless the agent is being stopped.
bool spawn(std::function<void()> body) {
    AgentState& s = state();
    std::lock_guard lock(s.threadsMu);
    if (s.stopping) return false;
    s.threads.emplace_back(std::move(body));
    return true;
}

// Waits `d` in one-second steps; false when the agent is being stopped.
bool pause(std::chrono::seconds d) {
    for (auto left = d; left > 0s; left -= 1s) {
        util::sleepFor(1s);
        if (state().stopping) return false;
    }
    return !state().stopping;
}

void heartbeat() {
    do agentUpdate([](agentInfo&) {});
    while (pause(3s));
}

// Passes at once when run at sign-in is on; otherwise waits for a start request written after
// the moment 30 seconds before the gate began, or for run at sign-in to be switched on.
// False when the agent is stopped while waiting.
bool startGate() {
    if (app::startupEnabled()) return true;
    const util::SysTime since = util::now() - 30s;
    for (;;) {
        if (state().stopping) return false;
        if (requestTime() > since || app::startupEnabled()) return true;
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

// Acts on requests newer than the times noted when it was started.
void requestWatcher(util::SysTime startSeen, util::SysTime lhmSeen) {
    while (pause(1s)) {
        if (util::SysTime t = requestTime(); t > startSeen) {
            startSeen = t;
            agentStartAll();
        }
        if (util::SysTime t = monitor::lhmRequestTime(); t > lhmSeen) {
            lhmSeen = t;
            reinstallMonitor();
        }
    }
}

// JSON members are matched without regard to case, as the file was always read.
const util::ojson* member(const util::ojson& obj, std::string_view key) {
    const util::ojson* found = nullptr;
    for (const auto& [k, v] : obj.items())
        if (util::toLower(k) == util::toLower(key)) found = &v;
    return found;
}

bool readText(const util::ojson& obj, std::string_view key, std::string& out) {
    const util::ojson* v = member(obj, key);
    if (!v || v->is_null()) return true;
    if (!v->is_string()) return false;
    out = v->get<std::string>();
    return true;
}

bool readInt(const util::ojson& obj, std::string_view key, long long& out) {
    const util::ojson* v = member(obj, key);
    if (!v || v->is_null()) return true;
    if (!v->is_number_integer()) return false;
    out = v->get<long long>();
    return true;
}

bool readBool(const util::ojson& obj, std::string_view key, bool& out) {
    const util::ojson* v = member(obj, key);
    if (!v || v->is_null()) return true;
    if (!v->is_boolean()) return false;
    out = v->get<bool>();
    return true;
}

}  // namespace

util::ojson agentJSON(const agentInfo& a) {
    util::ojson j = util::ojson::object();
    j["time"] = a.Time;
    j["active"] = a.Active;
    j["user"] = a.User;
    if (!a.LHMErr.empty()) j["lhmErr"] = a.LHMErr;
    if (!a.ORGBErr.empty()) j["orgbErr"] = a.ORGBErr;
    if (!a.PawnErr.empty()) j["pawnErr"] = a.PawnErr;
    if (a.ActiveAt != 0) j["activeAt"] = a.ActiveAt;
    if (!a.LHMInst.empty()) j["lhmInst"] = a.LHMInst;
    if (!a.LHMInstMsg.empty()) j["lhmInstMsg"] = a.LHMInstMsg;
    return j;
}

std::optional<agentInfo> parseAgent(const std::string& text) {
    auto doc = util::parseJSON(text);
    if (!doc) return std::nullopt;
    agentInfo a;
    if (doc->is_null()) return a;
    if (!doc->is_object()) return std::nullopt;
    bool ok = readInt(*doc, "time", a.Time) && readBool(*doc, "active", a.Active) &&
              readText(*doc, "user", a.User) && readText(*doc, "lhmErr", a.LHMErr) &&
              readText(*doc, "orgbErr", a.ORGBErr) && readText(*doc, "pawnErr", a.PawnErr) &&
              readInt(*doc, "activeAt", a.ActiveAt) && readText(*doc, "lhmInst", a.LHMInst) &&
              readText(*doc, "lhmInstMsg", a.LHMInstMsg);
    if (!ok) return std::nullopt;
    return a;
}

void agentUpdate(const std::function<void(agentInfo&)>& change) {
    AgentState& s = state();
    std::string text;
    {
        std::lock_guard lock(s.mu);
        change(s.info);
        s.info.Time = util::unixSeconds(util::now());
        s.info.User = platform::getEnv("USERNAME");
        text = util::toJSON(agentJSON(s.info));
    }
    (void)util::writeFile(agentPath(), text);
}

agentLoad loadAgent() {
    agentLoad out;
    auto text = util::readFile(agentPath());
    if (!text) return out;
    auto info = parseAgent(*text);
    if (!info) return out;
    out.info = *info;
    const util::SysTime written{std::chrono::seconds(info->Time)};
    out.fresh = util::now() - written < 10s;
    return out;
}

void agentStartAll() {
    monitor::pawnResult pawn = monitor::ensurePawnIO();
    agentUpdate([&](agentInfo& a) { a.PawnErr = util::errorOf(pawn.err); });

    // A monitor that was running before the driver came would never see it: restart it.
    if (pawn.installedNow && monitor::procRunning("LibreHardwareMonitor.exe")) {
        (void)platform::runHidden("taskkill", {"/F", "/IM", "LibreHardwareMonitor.exe"}, 20s);
        util::sleepFor(1s);
    }

    util::Status lhm = monitor::startLHMDirect();
    agentUpdate([&](agentInfo& a) { a.LHMErr = util::errorOf(lhm); });

    if (!rgb::findOpenRGBExe().empty() && !monitor::portOpen("127.0.0.1:6742") &&
        !monitor::procRunning("OpenRGB.exe")) {
        util::Status orgb = rgb::startOpenRGBServer();
        agentUpdate([&](agentInfo& a) { a.ORGBErr = util::errorOf(orgb); });
    }
}

void agentBegin(const app::options& opts) {
    AgentState& s = state();
    s.stopping = false;
    ensureSharedDir();
    if (!spawn(heartbeat)) return;
    if (!startGate()) return;
    agentUpdate([](agentInfo& a) {
        a.Active = true;
        a.ActiveAt = util::unixSeconds(util::now());
    });
    if (!opts.file.empty()) return;
    agentStartAll();
    // The request times are noted before the watcher's thread runs, so a request written from
    // now on is never taken for the old one.
    spawn([startSeen = requestTime(), lhmSeen = monitor::lhmRequestTime()] {
        requestWatcher(startSeen, lhmSeen);
    });
}

void agentStop() {
    AgentState& s = state();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(s.threadsMu);
        s.stopping = true;
        threads.swap(s.threads);
    }
    for (auto& t : threads) t.join();
    std::lock_guard lock(s.mu);
    s.info = agentInfo{};
}

}  // namespace settings
