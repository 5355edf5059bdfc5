#include "settings/agent.h"

#include <chrono>
#include <cstdint>
#include <mutex>

#include "settings/startup.h"
#include "platform/env.h"
#include "settings/paths.h"
#include "util/clock.h"
#include "util/fs.h"
#include "util/text.h"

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
    if (util::writeFileAtomic(agentPath(), text)) s.written = snapshot;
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

void agentForget() {
    AgentState& s = state();
    std::lock_guard lock(s.mu);
    s.info = agentInfo{};
}

}  // namespace settings
