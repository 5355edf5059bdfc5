#include "display/status.h"

#include <filesystem>
#include <mutex>

#include "display/json_fields.h"
#include "settings/paths.h"
#include "util/clock.h"
#include "util/fs.h"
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

util::Result<Status> statusFromJSON(const util::ojson& j) {
    if (!j.is_object()) return util::fail("status is not an object");
    Status s;
    fields::Reader r(j);
    r.integer("time", s.Time);
    r.text("display", s.Display);
    r.flag("lhm", s.LHM);
    r.integer("sensors", s.Sensors);
    r.flag("legacy", s.Legacy);
    if (!r.ok()) return util::fail(r.error());
    if (const auto* list = r.member("displays")) {
        if (!list->is_array()) return util::fail("member \"displays\" has the wrong type");
        for (const auto& e : *list) {
            auto d = dispStatusFromJSON(e);
            if (!d) return util::fail(d.error());
            s.Displays.push_back(std::move(*d));
        }
    }
    return s;
}

namespace {

// Written again without a change at least this often: readers judge from "time" whether the
// reader runs (the page after 15 seconds).
constexpr util::Millis statusRefresh{5000};

std::mutex memoMu;
util::rewriteMemo memo;  // guarded by memoMu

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
    std::string key = util::toJSON(statusJSON(s));  // the content without its time
    std::lock_guard lock(memoMu);
    if (!memo.due(path, key, now, statusRefresh)) return {};
    s.Time = util::unixSeconds(now);
    std::error_code ec;
    std::filesystem::create_directories(util::u8path(settings::configDir()), ec);
    auto st = util::writeFileAtomic(path, util::toJSON(statusJSON(s)));
    if (st) memo.wrote(path, std::move(key), now);
    return st;
}

std::optional<Status> loadStatus() {
    auto text = util::readFile(statusPath());
    if (!text) return std::nullopt;
    auto j = util::parseJSON(*text);
    if (!j) return std::nullopt;
    auto s = statusFromJSON(*j);
    if (!s) return std::nullopt;
    return std::move(*s);
}

}  // namespace display
