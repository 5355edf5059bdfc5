#pragma once
// The lighting sync's two shared files: its configuration ("rgbsync.json", written by the
// control panel) and its last status line ("rgbsync_status.json", written by the background
// service).
#include <map>
#include <string>
#include <string_view>

#include "util/json.h"
#include "util/result.h"

namespace rgb {

struct syncCfg {
    bool Enabled = false;             // "enabled": sync is on
    std::map<std::string, bool> Off;  // "off": controller names left out when mapped to true
    std::string Master;               // "master": the display to follow; empty: the first with LED sync
};

struct syncStatus {
    std::string Text;    // "text": the last status line
    long long Time = 0;  // "time": when it was written, Unix seconds
};

std::string syncCfgPath();
std::string syncStatusPath();

util::ojson syncCfgJSON(const syncCfg& c);
util::ojson syncStatusJSON(const syncStatus& s);
// A configuration from JSON text: "off" missing or null is an empty map, "enabled" and
// "master" default to off and empty. Fails on text that is not such an object.
util::Result<syncCfg> decodeSyncCfg(std::string_view text);

// Never fails: a missing or damaged file gives sync off.
syncCfg loadSyncCfg();
// Writes the file in place (two blanks per level), creating the settings folder first.
util::Status saveSyncCfg(const syncCfg& c);
// Never fails: a missing or damaged file gives an empty text and time 0.
syncStatus loadSyncStatus();
// Writes the status line with the current time; errors are ignored (the next write repairs).
void setSyncStatus(const std::string& text);

}  // namespace rgb
