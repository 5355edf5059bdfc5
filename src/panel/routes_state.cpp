#include <map>

#include "display/boards.h"
#include "display/status.h"
#include "monitor/lhm_status.h"
#include "panel/routes.h"
#include "sensors/fetch.h"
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


}  // namespace

Reply stateRoute(const panelContext& ctx, const Request& req) {
    const std::string dev = req.query("dev");
    tiles::Loaded loaded = tiles::loadConfigFor(dev);
    const bool fileThere = util::fileExists(settings::activeConfigPath(dev));

    table out;
    out["config"] = tiles::configJSON(loaded.config);
    out["defaults"] = tiles::configJSON(tiles::defaultConfig());
    out["saved"] = loaded.status.has_value() && fileThere;
    table boards;
    for (const auto& b : display::boardTable()) boards[b.ID] = display::boardJSON(b);
    out["boards"] = tableJSON(boards);
    out["dev"] = dev;

    auto doc = sensors::fetch(ctx.source);
    if (!doc) {
        out["lhm"] = false;
        out["lhmError"] = doc.error();
    } else if (auto readings = sensors::readTree(*doc); !readings) {
        out["lhm"] = false;
        out["lhmError"] = readings.error();
    } else {
        out["lhm"] = true;
        util::ojson list = util::ojson::array();
        for (const auto& r : *readings)
            if (!r.id.empty()) list.push_back(sensorOut(r));
        out["sensors"] = std::move(list);
        util::ojson mapped = util::ojson::object();
        for (const auto& [key, value] : sensors::mapReadings(*readings)) mapped[key] = value;
        out["auto"] = std::move(mapped);
        util::ojson keys = util::ojson::array();
        for (auto key : sensors::mappingKeys) keys.push_back(key);
        out["autoKeys"] = std::move(keys);
    }
    const util::SysTime now = util::now();
    out["lhmStatus"] = monitor::lhmStatus(doc.has_value(), now);

    if (settings::agentLoad agent = settings::loadAgent(); agent.fresh) {
        table a;
        a["lhmErr"] = agent.info.LHMErr;
        a["pawnErr"] = agent.info.PawnErr;
        a["orgbErr"] = agent.info.ORGBErr;
        a["lhmInst"] = agent.info.LHMInst;
        a["lhmInstMsg"] = agent.info.LHMInstMsg;
        out["agent"] = tableJSON(a);
    }
    if (auto status = display::loadStatus()) {
        table r;
        r["display"] = status->Display;
        util::ojson list = util::ojson::array();
        for (const auto& d : status->Displays) list.push_back(display::dispStatusJSON(d));
        r["displays"] = std::move(list);
        r["legacy"] = status->Legacy;
        r["age"] = util::unixSeconds(now) - status->Time;
        out["reader"] = tableJSON(r);
    }

    Reply reply = writeJSON(tableJSON(out));
    reply.set("Cache-Control", "no-store");
    return reply;
}

}  // namespace panel
