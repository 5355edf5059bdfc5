#pragma once
// The background agent's own state: the heartbeat in "agent.json", the start gate, starting the
// programs it looks after, and the watcher of the request files.
#include <functional>
#include <optional>
#include <string>

#include "app/options.h"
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

// Starts the heartbeat, waits at the start gate (run at sign-in on, or a start request from at
// most 30 seconds before the gate began, or later), marks the agent active and, unless the
// sensors come from a file, starts the programs the agent looks after and the request watcher.
void agentBegin(const app::options& opts);

// Makes sure the PawnIO driver, LibreHardwareMonitor and (when installed) the OpenRGB server
// are there, recording each failure in "agent.json".
void agentStartAll();

// Ends the heartbeat and the request watcher, waits for them and forgets the agent's record.
// A running process never needs it (the agent runs until the process ends); tests use it so
// that no thread outlives them.
void agentStop();

}  // namespace settings
