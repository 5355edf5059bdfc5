/*
 * Serves fan control over one route: a read joins the headers found in the latest sensor readings
 * with their stored settings and the last loop status, and a POST replaces one header's setting.
 * Both paths clean a setting by whether its header is a pump before showing or storing it. Writes
 * share one mutex around the load and save of the whole configuration.
 */
#include "panel/routes_fans.h"

#include <map>
#include <mutex>

#include "fans/codec.h"
#include "fans/curve.h"
#include "fans/headers.h"
#include "fans/store.h"
#include "sensors/recent.h"
#include "settings/agent.h"

namespace panel {

using namespace fans;

namespace {

using util::ojson;

// One load, change and save of "fans.json" at a time, so that two writes for different
// headers arriving together both survive.
std::mutex saveMu;

struct fanWrite {
    std::string id;
    fanSetting setting;
};

// The id and the setting's own fields sit side by side in one JSON object, so both readers take
// from the same field set.
void readWrite(util::jsonFields& r, fanWrite& w) {
    r.get("id", w.id);
    readFanSetting(r, w.setting);
}

// The first JSON value of the body counts; what follows it is ignored.
util::Result<fanWrite> decodeWrite(std::string_view body) {
    auto doc = util::parseFirstJSON(body);
    if (!doc) return util::fail(doc.error());
    fanWrite w;
    if (auto st = util::decodeJSON(*doc, w, "fan request", readWrite); !st) return util::fail(st.error());
    return w;
}

Reply readFans(const sensors::Source& source) {
    std::map<std::string, ojson> out;
    ojson headers = ojson::array(), sensorsOut = ojson::array();
    std::map<std::string, ojson> settingsOut;
    // The readings every page polling the panel shares (one fetch a second).
    auto read = sensors::recentReadings(source);
    out["lhm"] = read->status.has_value();
    if (!read->status) {
        out["error"] = read->status.error();
    } else {
        // Settings are listed only for headers reported now; a stored entry whose header is
        // missing stays in the file but is not shown.
        const auto stored = loadFanConfig();
        for (const auto& h : discoverHeaders(read->readings)) {
            headers.push_back(headerJSON(h));
            auto it = stored.find(h.ID);
            settingsOut[h.ID] = settingJSON(it == stored.end() ? defaultFanSetting(h) : cleanSetting(h.Pump, it->second));
        }
        for (const auto& r : read->readings)
            if (r.unit == "C") sensorsOut.push_back(sensorOptJSON({readingKey(r), r.name, r.hwp, r.value}));
    }
    out["headers"] = std::move(headers);
    out["settings"] = tableJSON(settingsOut);
    out["sensors"] = std::move(sensorsOut);
    std::map<std::string, ojson> status;
    // The loop's status comes from its own store, so it is sent even when the sensor read failed.
    for (const auto& [id, s] : loadFanStatus()) status[id] = statusJSON(s);
    out["status"] = tableJSON(status);
    out["agent"] = settings::loadAgent().fresh;
    return panel::writeJSON(tableJSON(out));
}

Reply writeFan(const sensors::Source& source, const Request& req) {
    auto w = decodeWrite(req.body);
    if (!w || w->id.empty()) return panel::textError(400, "bad request");

    // A guess from the id or name, kept when the monitor is unreachable or does not list this
    // header.
    bool pump = pumpMatch(w->id) || pumpMatch(w->setting.Name);
    // The monitor knows better when it reports the header now.
    if (auto read = sensors::recentReadings(source); read->status)
        for (const auto& h : discoverHeaders(read->readings))
            if (h.ID == w->id) pump = h.Pump;

    const fanSetting clean = cleanSetting(pump, w->setting);
    util::Status saved;
    {
        // The sensor read and cleaning are done before this point, so a slow monitor does not hold
        // up other writers.
        std::lock_guard lock(saveMu);
        auto all = loadFanConfig();
        all[w->id] = clean;
        saved = saveFanConfig(all);
    }
    ojson reply = ojson::object();
    if (!saved) {
        reply["error"] = saved.error();
        reply["ok"] = false;
    } else {
        reply["ok"] = true;
        // The cleaned setting goes back, which can differ from what the page sent.
        reply["setting"] = settingJSON(clean);
    }
    return panel::writeJSON(reply);
}

}  // namespace

Reply fansRoute(const sensors::Source& source, const Request& req) {
    if (req.method == "POST") return writeFan(source, req);
    return readFans(source);
}

}  // namespace panel
