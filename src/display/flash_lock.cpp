/*
 * Judges from a lock file's age and text whether a port is held. flashLockActive reads the text
 * but leaves the age test to flashLockActiveAny.
 */
#include "display/flash_lock.h"

#include <chrono>

#include "settings/paths.h"
#include "util/clock.h"
#include "util/fs.h"
#include "util/text.h"

namespace display {

namespace {
constexpr std::chrono::seconds kStaleAfter{600};
}  // namespace

std::string flashLockPath() { return settings::settingsFile("flash.lock"); }

bool flashLockActiveAny() {
    std::string path = flashLockPath();
    if (!util::fileExists(path)) return false;
    // A lock exactly 600 seconds old is already stale; a modification time in the future counts as
    // fresh.
    return util::now() - util::modTimeSys(path) < kStaleAfter;
}

bool flashLockActive(const std::string& port) {
    const std::string path = flashLockPath();
    // Every display worker asks on every pass; almost always no update is running.
    if (!util::fileExists(path)) return false;
    auto text = util::readFile(path);
    // Without readable text the port is unknown, so a fresh lock holds every port.
    if (!text) return flashLockActiveAny();
    if (!flashLockActiveAny()) return false;
    std::string held = util::trim(*text);
    return held.empty() || held == "flash" || util::toLower(held) == util::toLower(port);
}

}  // namespace display
