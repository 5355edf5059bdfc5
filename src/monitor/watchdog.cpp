/*
 * Starts LibreHardwareMonitor in the background: restartLHM asks rateLimited first, then runs
 * startLHMDirect on a detached thread and drops its status. Callers of rateLimited share one table
 * of accepted times, guarded by a mutex.
 */
#include "monitor/watchdog.h"

#include <map>
#include <mutex>
#include <thread>

#include "monitor/hwrepair.h"
#include "monitor/tools.h"
#include "platform/actions.h"
#include "platform/process.h"
#include "util/fs.h"

namespace monitor {

util::Status startLHMDirect() {
    if (portOpen(lhmAddress) || platform::programRunning(lhmProgram)) return {};
    if (auto st = repairLHM(); !st) return st;
    const std::string exe = lhmExe();
    // The process is waited for by a thread of its own, so it never lingers as a zombie.
    auto pid = platform::startDetached(exe, {}, util::pathString(util::u8path(exe).parent_path()));
    if (!pid) return util::fail("could not start LibreHardwareMonitor: " + pid.error());
    return {};
}

namespace {
std::mutex rateMu;
std::map<std::string, util::SysTime>& rateTable() {
    static std::map<std::string, util::SysTime> table;
    return table;
}
}  // namespace

bool rateLimited(const std::string& key, util::SysTime now) {
    std::lock_guard lock(rateMu);
    auto& table = rateTable();
    auto it = table.find(key);
    // A refused attempt leaves the stored time alone, so steady retries still get through:
    // accepted at 0 s, refused at 59 s, accepted again at 60 s.
    if (it != table.end() && now - it->second < std::chrono::seconds(60)) return true;
    table[key] = now;
    return false;
}

bool restartLHM() {
    if (rateLimited("lhm", util::now())) return false;
    std::thread([] { (void)startLHMDirect(); }).detach();
    return true;
}

}  // namespace monitor
