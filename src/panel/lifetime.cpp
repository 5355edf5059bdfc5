/*
 * Decides when the panel ends, from atomics that other threads may write while waitForEnd polls
 * them.
 */
#include "panel/lifetime.h"

namespace panel {

using namespace std::chrono_literals;

void pingState::ping() {
    lastPing.store(util::unixSeconds(util::now()));
    // Set after lastPing, so a reader that finds seen true never measures from the initial 0.
    seen.store(true);
}

bool pingState::windowAlive(util::SysTime now) const {
    return seen.load() && util::unixSeconds(now) - lastPing.load() <= 8;
}

void exitSignal::fire() {
    std::call_once(once_, [this] { fired_.store(true); });
}

bool idleOver(const pingState& s, util::SysTime now, bool windowWanted, bool flashRunning) {
    if (flashRunning) return false;
    // Counted in whole seconds: after a ping at second 100 the panel stays at 120 and ends at 121.
    if (s.seen.load()) return util::unixSeconds(now) - s.lastPing.load() > 20;
    return windowWanted && now - s.start > 120s;
}

void waitForEnd(const pingState& s, const exitSignal& exit, const waitRules& rules) {
    if (rules.trayRunning) {
        while (!exit.fired()) util::sleepFor(2s);
        return;
    }
    if (rules.trayMode) return;
    for (;;) {
        util::sleepFor(2s);
        bool flashing = rules.flashRunning && rules.flashRunning();
        if (idleOver(s, util::now(), rules.windowWanted, flashing)) return;
    }
}

}  // namespace panel
