#include "display/status.h"

#include <filesystem>

#include "settings/paths.h"
#include "util/clock.h"
#include "util/fs.h"
#include "util/json_read.h"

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

}  // namespace

util::Status writeStatus(bool lhm, long long sensors, bool legacy) {
    Status s;
    s.Time = util::unixSeconds(util::now());
    s.Displays = regSnapshot();
    if (!s.Displays.empty()) s.Display = s.Displays.front().Port;
    s.LHM = lhm;
    s.Sensors = sensors;
    s.Legacy = legacy;
    std::error_code ec;
    std::filesystem::create_directories(util::u8path(settings::configDir()), ec);
    return util::writeFileAtomic(statusPath(), util::toJSON(statusJSON(s)));
}

std::optional<Status> loadStatus() {
    Status s;
    if (!util::decodeJSONFile(statusPath(), s, "status", readStatus)) return std::nullopt;
    return s;
}

}  // namespace display
