#include "display/status.h"

#include <filesystem>
#include <mutex>

#include "settings/paths.h"
#include "util/clock.h"
#include "util/fs.h"
#include "util/json_read.h"
#include "util/rewrite.h"

namespace display {

std::string statusPath() { return settings::settingsFile("status.json"); }

util::ojson statusJSON(const Status& s) {
    util::ojson j;
    j["time"] = s.Time;
    j["display"] = s.Display;
    util::ojson list = util::ojson::array();
    for (const auto& d : s.Displays) list.push_back(dispStatusJSON(d));
    j["displays"] = std::move(list);
    j["lhm"] = s.LHM;
    j["sensors"] = s.Sensors;
    j["legacy"] = s.Legacy;
    return j;
}

namespace {

void readStatus(util::jsonFields& r, Status& s) {
    r.get("time", s.Time).get("display", s.Display).get("displays", s.Displays, readDispStatus);
    r.get("lhm", s.LHM).get("sensors", s.Sensors).get("legacy", s.Legacy);
}

// Written again without a change at least this often: readers judge from "time" whether the
// reader runs (the page after 15 seconds).
constexpr util::Millis statusRefresh{5000};

// What makes the file be written at once: everything but its time and the displays' report
// counts. The service asks every display for its LED settings every 2 seconds, and each answer
// counts, so with two displays the count alone would rewrite the file every second; a new count
// waits for the next refresh, while new settings are written at once. Compared as records: the
// text is made only for a write.
Status changeKey(Status s) {
    s.Time = 0;
    for (auto& d : s.Displays) d.Rev = 0;
    return s;
}

std::mutex memoMu;
util::rewriteMemo<Status> memo;  // guarded by memoMu

}  // namespace

util::Status writeStatus(bool lhm, long long sensors, bool legacy) {
    Status s;
    const util::SysTime now = util::now();
    s.Displays = regSnapshot();
    if (!s.Displays.empty()) s.Display = s.Displays.front().Port;
    s.LHM = lhm;
    s.Sensors = sensors;
    s.Legacy = legacy;
    const std::string path = statusPath();
    Status key = changeKey(s);
    std::lock_guard lock(memoMu);
    if (!memo.due(path, key, now, statusRefresh)) return {};
    s.Time = util::unixSeconds(now);
    std::error_code ec;
    std::filesystem::create_directories(util::u8path(settings::configDir()), ec);
    auto st = util::writeFileAtomic(path, util::toJSON(statusJSON(s)), util::FileAccess::owner,
                                   util::Durability::replaceOnly);
    if (st) memo.wrote(path, std::move(key), now);
    return st;
}

std::optional<Status> loadStatus() {
    Status s;
    if (!util::decodeJSONFile(statusPath(), s, "status", readStatus)) return std::nullopt;
    return s;
}

}  // namespace display
