/*
 * Keeps one log stream for the whole process, with a mutex around its opening, closing and
 * writing. Lines logged before openLog succeeds or after closeLog are dropped silently, so callers
 * need no check.
 */
#include "setup/log.h"

#include <fstream>
#include <mutex>

#include "util/clock.h"
#include "util/fs.h"
#include "util/fs_native.h"
#include "util/log.h"
#include "util/text.h"

namespace setup {

namespace {

std::mutex logMu;
std::ofstream logFile;  // guarded by logMu

}  // namespace

bool openLog(const std::string& path) {
    std::lock_guard lock(logMu);
    if (logFile.is_open()) logFile.close();
    if (util::native::isLink(path)) return false;
    logFile.open(util::u8path(path), std::ios::app | std::ios::binary);
    return logFile.is_open();
}

void closeLog() {
    std::lock_guard lock(logMu);
    if (logFile.is_open()) logFile.close();
}

void logItems(const std::vector<std::string>& items) {
    // The line is composed before the lock is taken, so the mutex is held only for the write and
    // the flush.
    const std::string line = util::clockText(util::now()) + " " + util::join(items, " ") + "\n";
    std::lock_guard lock(logMu);
    if (!logFile.is_open()) return;
    logFile.write(line.data(), static_cast<std::streamsize>(line.size()));
    logFile.flush();
}

}  // namespace setup
