/*
 * Builds the state document the page polls, as a table of member names to ready JSON text. The
 * members that depend on sensor readings are made once per fetch and cached; the layout, boards,
 * service and display parts are built anew for each request. The cache is shared by all requests
 * under a mutex, and its entries are const, so a reply copies the members before adding its own.
 */
#include <map>
#include <memory>
#include <mutex>

#include "display/boards.h"
#include "display/status.h"
#include "monitor/lhm_status.h"
#include "panel/routes.h"
#include "sensors/recent.h"
#include "sensors/mapping.h"
#include "sensors/tree.h"
#include "settings/agent.h"
#include "settings/paths.h"
#include "tiles/config.h"
#include "util/clock.h"
#include "util/fs.h"

namespace panel {

namespace {

using util::table;
using util::tableJSON;

// One sensor as the page lists it.
util::ojson sensorOut(const sensors::reading& r) {
    util::ojson o = util::ojson::object();
    o["id"] = r.id;
    o["name"] = r.name;
    o["hw"] = r.hwp;
    o["group"] = r.grp;
    o["unit"] = r.unit;
    o["value"] = r.value;
    return o;
}

// The reply's members that come from the sensor readings, as JSON text: made once per fetch,
// whatever number of pages poll.
struct sensorParts {
    // Identifies the fetch these members were made from. Holding it also keeps its address from
    // being reused, so comparing pointers cannot mistake a new fetch for this one.
    std::shared_ptr<const sensors::recentRead> from;
    std::map<std::string, std::string> members;
};

std::shared_ptr<const sensorParts> makeParts(std::shared_ptr<const sensors::recentRead> read) {
    auto p = std::make_shared<sensorParts>();
    p->from = std::move(read);
    const auto& readings = p->from->readings;
    // On a failed read only "lhm" and "lhmError" are set; the sensor list and mapping members are
    // absent, not empty.
    if (!p->from->status) {
        p->members["lhm"] = "false";
        p->members["lhmError"] = util::toJSON(util::ojson(p->from->status.error()));
        return p;
    }
    p->members["lhm"] = "true";
    util::ojson list = util::ojson::array();
    // Readings without an id are left out of the page's list, though mapReadings below still gets
    // them.
    for (const auto& r : readings)
        if (!r.id.empty()) list.push_back(sensorOut(r));
    p->members["sensors"] = util::toJSON(list);
    util::ojson mapped = util::ojson::object();
    for (const auto& [key, value] : sensors::mapReadings(readings)) mapped[key] = value;
    p->members["auto"] = util::toJSON(mapped);
    util::ojson keys = util::ojson::array();
    for (auto key : sensors::mappingKeys) keys.push_back(key);
    p->members["autoKeys"] = util::toJSON(keys);
    return p;
}

std::shared_ptr<const sensorParts> partsFor(std::shared_ptr<const sensors::recentRead> read) {
    static std::mutex mu;
    static std::shared_ptr<const sensorParts> last;  // guarded by mu
    {
        std::lock_guard lock(mu);
        // Recent reads hand out the same pointer while a fetch is shared, so pointer equality is
        // enough to reuse the text.
        if (last && last->from == read) return last;
    }
    // Made outside the lock so that other requests are not held up. Two requests may both build
    // parts for a new fetch; each result is complete, and the later one stays cached.
    auto p = makeParts(std::move(read));
    std::lock_guard lock(mu);
    last = p;
    return p;
}

}  // namespace

Reply stateRoute(const panelContext& ctx, const Request& req) {
    const std::string dev = req.query("dev");
    tiles::Loaded loaded = tiles::loadConfigFor(dev);
    const bool fileThere = util::fileExists(settings::activeConfigPath(dev));

    auto parts = partsFor(sensors::recentReadings(ctx.source));
    // Values in this table are already JSON text, so strings must go through toJSON to get their
    // quotes, while "true" and "false" are written bare.
    std::map<std::string, std::string> out = parts->members;
    out["config"] = util::toJSON(tiles::configJSON(loaded.config));
    out["defaults"] = util::toJSON(tiles::configJSON(tiles::defaultConfig()));
    // True only when the layout loaded and its file exists, so defaults used for a missing file do
    // not count as saved.
    out["saved"] = loaded.status.has_value() && fileThere ? "true" : "false";
    table boards;
    for (const auto& b : display::boardTable()) boards[b.ID] = display::boardJSON(b);
    out["boards"] = util::toJSON(tableJSON(boards));
    out["dev"] = util::toJSON(util::ojson(dev));

    const util::SysTime now = util::now();
    out["lhmStatus"] = util::toJSON(util::ojson(monitor::lhmStatus(parts->from->fetched, now)));

    // Without a fresh heartbeat the "agent" member is missing, so old service errors are not
    // shown.
    if (settings::agentLoad agent = settings::loadAgent(); agent.fresh) {
        table a;
        a["lhmErr"] = agent.info.LHMErr;
        a["pawnErr"] = agent.info.PawnErr;
        a["orgbErr"] = agent.info.ORGBErr;
        a["lhmInst"] = agent.info.LHMInst;
        a["lhmInstMsg"] = agent.info.LHMInstMsg;
        out["agent"] = util::toJSON(tableJSON(a));
    }
    if (auto status = display::loadStatus()) {
        table r;
        r["display"] = status->Display;
        util::ojson list = util::ojson::array();
        for (const auto& d : status->Displays) list.push_back(display::dispStatusJSON(d));
        r["displays"] = std::move(list);
        r["legacy"] = status->Legacy;
        // Seconds since the status was written: a Time of 1000 read at 1003 gives 3.
        r["age"] = util::unixSeconds(now) - status->Time;
        out["reader"] = util::toJSON(tableJSON(r));
    }

    Reply reply;
    reply.set("Content-Type", "application/json");
    reply.body = util::tableText(out) + "\n";
    reply.set("Cache-Control", "no-store");
    return reply;
}

}  // namespace panel
