#include "settings/agent.h"

#include <chrono>
#include <cstdint>
#include <mutex>

#include "settings/startup.h"
#include "platform/env.h"
#include "settings/paths.h"
#include "util/clock.h"
#include "util/fs.h"
#include "util/json_read.h"

namespace settings {

namespace {

using namespace std::chrono_literals;

// The service's own record. Allocated once and never freed: the heartbeat runs until the
// process ends, so nothing it uses may be destroyed on the way out.
struct AgentState {
    std::mutex mu;  // guards `info` and `taken`
    agentInfo info;
    uint64_t taken = 0;  // snapshots encoded so far

    std::mutex fileMu;  // guards `written`
    uint64_t written = 0;  // the snapshot last written to the file
};

AgentState& state() {
    static AgentState* s = new AgentState();
    return *s;
}

std::string agentPath() { return settingsFile("agent.json"); }

void readAgent(util::jsonFields& r, agentInfo& a) {
    r.get("time", a.Time).get("active", a.Active).get("user", a.User).get("lhmErr", a.LHMErr);
    r.get("orgbErr", a.ORGBErr).get("pawnErr", a.PawnErr).get("activeAt", a.ActiveAt);
    r.get("lhmInst", a.LHMInst).get("lhmInstMsg", a.LHMInstMsg);
    r.get("orgbInst", a.ORGBInst).get("orgbInstMsg", a.ORGBInstMsg);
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
    if (!a.ORGBInst.empty()) j["orgbInst"] = a.ORGBInst;
    if (!a.ORGBInstMsg.empty()) j["orgbInstMsg"] = a.ORGBInstMsg;
    return j;
}

std::optional<agentInfo> parseAgent(const std::string& text) {
    agentInfo a;
    if (!util::decodeJSONText(text, a, "agent record", readAgent)) return std::nullopt;
    return a;
}

void agentUpdate(const std::function<void(agentInfo&)>& change) {
    AgentState& s = state();
    std::string text;
    uint64_t snapshot;
    {
        std::lock_guard lock(s.mu);
        change(s.info);
        s.info.Time = util::unixSeconds(util::now());
        s.info.User = platform::getEnv("USERNAME");
        text = util::toJSON(agentJSON(s.info));
        snapshot = ++s.taken;
    }
    // Writers that overlap (the heartbeat and a change) must not put an older snapshot over a
    // newer one.
    std::lock_guard lock(s.fileMu);
    if (snapshot < s.written) return;
    // Written in place while only the time changes: readers take a half-written record for a
    // moment's absence, as they take a missing file.
    if (util::overwriteFile(agentPath(), text)) s.written = snapshot;
}

agentLoad loadAgent() {
    agentLoad out;
    agentInfo info;
    if (!util::decodeJSONFile(agentPath(), info, "agent record", readAgent)) return out;
    out.info = info;
    const util::SysTime written{std::chrono::seconds(info.Time)};
    out.fresh = util::now() - written < 10s;
    return out;
}

void agentForget() {
    AgentState& s = state();
    std::lock_guard lock(s.mu);
    s.info = agentInfo{};
}

}  // namespace settings
