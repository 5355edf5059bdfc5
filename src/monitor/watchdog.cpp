#include "monitor/watchdog.h"

#include <map>
#include <mutex>
#include <thread>

namespace monitor {

// Starting LibreHardwareMonitor arrives with its repair; until then it cannot be started.
util::Status startLHMDirect() { return util::fail("not available yet"); }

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
