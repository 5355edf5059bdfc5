#pragma once
// The display's line protocol: framing, the key=value replies, and the conversation a display
// worker holds with its display besides the tile lines (the handshake that learns firmware
// version, board model and LED sync, and the regular LED settings poll).
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "display/channel.h"
#include "display/discovery.h"
#include "display/registry.h"
#include "util/clock.h"

namespace display {

// The worker's log operation (it puts the port name in front).
using LogFn = std::function<void(std::string_view message)>;

// The protocol state of one display, owned by its worker; fresh for every connection.
struct vxDev {
    std::string board;                           // reported board id, upper case
    std::string ver;                             // reported firmware version
    bool replied = false;                        // a "#VR," line has arrived
    bool lsync = false;                          // the display offers LED sync
    std::map<std::string, std::string> settings; // the latest LED settings
    long long rev = 0;                           // "#LS,"/"#LE," lines received
    bool started = false;                        // the handshake has been run
    std::string pending;                         // received bytes not yet ended by a line feed
    bool skipping = false;                       // dropping an overlong text up to its line feed
    util::SysTime lastLedPoll{};                 // when "#LQ" was last sent
    util::Millis replyLimit{800};                // how long `expect` waits
    bool lost = false;                           // a read failed: the display is gone
    // Chart history lines ("#H..."), handed to the history the worker keeps for this
    // connection; passed over while nothing is bound.
    std::function<void(const std::string& line)> historyLine;
};

// The pairs of a reply ("ver=1.0.20,board=WS7B"): pieces split at ",", key before the first
// "=", value after it; pieces without "=" are skipped; a later key wins.
std::map<std::string, std::string> vxKV(std::string_view pairs);

// The complete lines received within `d` (at least one read happens), trimmed of blanks, tabs
// and carriage returns. Text of more than 4096 bytes without a line feed is no line: it is
// dropped up to and including its line feed. A read error ends it at once and marks the
// display lost.
std::vector<std::string> read(vxDev& dev, const Channel& ch, util::Millis d);
// The complete lines of everything that arrived since the last read, without waiting: a pass
// takes in at once what the display sent while the worker slept.
std::vector<std::string> drain(vxDev& dev, const Channel& ch);
// Takes one received line into the state.
void dispatch(vxDev& dev, const std::string& line, const LogFn& log);
// Reads and dispatches until a line with `prefix` arrives (true) or the reply limit passes.
bool expect(vxDev& dev, const Channel& ch, std::string_view prefix, const LogFn& log);
// Asks for the version (twice when the first answer does not come) and, with LED sync, for
// the LED settings.
void handshake(vxDev& dev, const Channel& ch, const LogFn& log);
// One step per worker pass: the handshake on the first, afterwards the lines that came since the
// last pass and the LED settings poll every 2 seconds.
void service(vxDev& dev, const Channel& ch, const LogFn& log);

// Registry entry fields that come from the protocol state.
void regFromDev(DispStatus& entry, const vxDev& dev);
// A worker's display comes into the registry: its port and the board chosen for it.
void regConnect(const portInfo& port);
// Refreshes the worker's entry from the protocol state and "boards.json".
void regPublish(const portInfo& port, const vxDev& dev);

}  // namespace display
