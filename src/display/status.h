#pragma once
// "status.json": what the reader publishes every tick for the other processes.
#include <optional>
#include <string>
#include <vector>

#include "display/registry.h"
#include "util/json.h"
#include "util/result.h"

namespace display {

struct Status {
    long long Time = 0;               // when it was written, seconds since 1970
    std::string Display;              // port of the first display, or empty
    std::vector<DispStatus> Displays; // by port name
    bool LHM = false;                 // this tick's sensor document was fetched and understood
    long long Sensors = 0;            // number of readings of this tick
    bool Legacy = false;              // the reader runs with -legacy

    bool operator==(const Status&) const = default;
};

std::string statusPath();
util::ojson statusJSON(const Status& s);

// Writes "status.json" (through "status.json.tmp" and a rename) with the registry and this
// tick's sensor result, when that differs from what the last write said or the last write is
// 5 seconds old. A failed write leaves the previous file; the next tick writes again.
util::Status writeStatus(bool lhm, long long sensors, bool legacy);
// The status other processes see; nothing when it is missing, unreadable or invalid.
std::optional<Status> loadStatus();

}  // namespace display
