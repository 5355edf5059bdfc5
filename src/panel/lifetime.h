#pragma once
// How long a control panel runs. With its notification-area icon it runs until Exit is chosen
// there. Without the icon it lives on the page's pings: it ends 20 seconds after the last
// ping, or 120 seconds after its start when no page ever pinged and a window was opened; it
// never ends while a display is being flashed, and with -nobrowser it waits for ever for a
// first ping.
#include <atomic>
#include <functional>
#include <mutex>

#include "util/clock.h"

namespace panel {

// What the page's pings tell, shared by the ping route, the open action and the waiting loop.
struct pingState {
    std::atomic<long long> lastPing{0};  // Unix second of the latest ping; 0 before the first
    std::atomic<bool> seen{false};       // a page has pinged at least once
    util::SysTime start{};               // taken before the routes are registered

    // Records a ping at the current time.
    void ping();
    // A page pinged within the last 8 seconds, so a window is open.
    bool windowAlive(util::SysTime now) const;
};

// The icon's Exit: fired at most once, later calls do nothing.
class exitSignal {
public:
    void fire();
    bool fired() const { return fired_.load(); }

private:
    std::once_flag once_;
    std::atomic<bool> fired_{false};
};

// Whether a panel without icon should end now.
bool idleOver(const pingState& s, util::SysTime now, bool windowWanted, bool flashRunning);

struct waitRules {
    bool trayRunning = false;  // the icon thread runs
    bool trayMode = false;     // started with -tray
    bool windowWanted = false; // a window was opened at start
    std::function<bool()> flashRunning;  // a display flash is in state "running"
};

// Waits, waking every 2 seconds, until the panel should end.
void waitForEnd(const pingState& s, const exitSignal& exit, const waitRules& rules);

}  // namespace panel
