#pragma once
// The registry of connected displays in the reader process: one entry per display worker,
// published every tick in "status.json".
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "display/wp_status.h"
#include "util/json.h"
#include "util/result.h"

namespace display {

// One connected display.
struct DispStatus {
    std::string ID;                              // display id
    std::string Port;                            // port name
    std::string Board;                           // board id in force, or empty
    std::string Reported;                        // board id the display reported, upper case
    std::string Chosen;                          // board id the user chose, or empty
    std::string Version;                         // firmware version the display reported
    bool Replied = false;                        // the display answered the version query
    bool LSync = false;                          // the display offers LED sync
    std::map<std::string, std::string> Settings; // the display's latest LED settings
    long long Rev = 0;                           // LED settings reports since connecting
    bool Ready = false;                          // the first handshake has been done
    std::optional<WpStatus> Wp;                  // the last background picture transfer

    bool operator==(const DispStatus&) const = default;
};

util::ojson dispStatusJSON(const DispStatus& d);
void readDispStatus(util::jsonFields& r, DispStatus& d);

// Under the registry lock: creates the entry when missing (with its id), applies `change`,
// then sets Board from Reported, Version and Chosen.
void regUpdate(const std::string& id, const std::function<void(DispStatus&)>& change);
void regRemove(const std::string& id);
// A copy of every entry, sorted by port name in ascending byte order.
std::vector<DispStatus> regSnapshot();

}  // namespace display
