#pragma once
// The background service's record in "agent.json": its heartbeat, start errors and reinstall
// progress, as the service writes it and the control panel reads it.
#include <functional>
#include <optional>
#include <string>

#include "util/json.h"

namespace settings {

// The agent heartbeat, one JSON object in "agent.json".
struct agentInfo {
    long long Time = 0;      // "time": when written, seconds since 1970 UTC
    bool Active = false;     // "active": the agent has passed its start gate
    std::string User;        // "user": USERNAME of the agent process
    std::string LHMErr;      // "lhmErr", left out when empty
    std::string ORGBErr;     // "orgbErr", left out when empty
    std::string PawnErr;     // "pawnErr", left out when empty
    long long ActiveAt = 0;  // "activeAt", left out when 0
    std::string LHMInst;     // "lhmInst": "working", "done" or "error"; left out when empty
    std::string LHMInstMsg;  // "lhmInstMsg", left out when empty
    std::string ORGBInst;    // "orgbInst": the service's OpenRGB download, as LHMInst; left out when empty
    std::string ORGBInstMsg; // "orgbInstMsg", left out when empty
};

util::ojson agentJSON(const agentInfo& a);
// Decodes "agent.json"; nothing when it is not valid.
std::optional<agentInfo> parseAgent(const std::string& text);

// Applies `change` to the agent's record under its lock, stamps the time and user, then
// rewrites "agent.json" whole (after releasing the lock). A failed write is ignored.
void agentUpdate(const std::function<void(agentInfo&)>& change);

struct agentLoad {
    agentInfo info;
    bool fresh = false;  // readable, valid and written less than 10 seconds ago
};
// Reads "agent.json" as another process sees it.
agentLoad loadAgent();

// Forgets the record kept in memory (the file stays); tests use it between runs.
void agentForget();

}  // namespace settings
