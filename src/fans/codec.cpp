/*
 * Turns fan settings, headers, statuses and sensor choices into JSON, and reads settings and
 * statuses back. The decoders hand a reader function to the shared JSON decoder, which fills a
 * default-made record; nested records have readers of their own. Member names are spelled out
 * separately on each side, so a renamed member must change in both.
 */
#include "fans/codec.h"

namespace fans {

namespace {

using util::ojson;

void readPoint(util::jsonFields& r, fanPoint& p) { r.get("t", p.T).get("pct", p.Pct); }

void readStatus(util::jsonFields& r, fanStatus& s) {
    r.get("mode", s.Mode).get("target", s.Target).get("applied", s.Applied).get("temp", s.Temp);
    r.get("reason", s.Reason).get("err", s.Err).get("time", s.Time);
}

// The settings sit under a "headers" member here, while the status text is itself the table of
// records.
void readConfig(util::jsonFields& r, fanConfig& c) { r.get("headers", c.Headers, readFanSetting); }

}  // namespace

ojson settingJSON(const fanSetting& s) {
    ojson o = ojson::object();
    o["mode"] = s.Mode;
    o["pct"] = s.Pct;
    if (!s.Sensor.empty()) o["sensor"] = s.Sensor;
    if (!s.Points.empty()) {
        ojson pts = ojson::array();
        for (const auto& p : s.Points) {
            ojson po = ojson::object();
            po["t"] = p.T;
            po["pct"] = p.Pct;
            pts.push_back(std::move(po));
        }
        o["points"] = std::move(pts);
    }
    o["min"] = s.Min;
    if (!s.Name.empty()) o["name"] = s.Name;
    // Written only when true; false is the same as leaving it out.
    if (s.Linear) o["linear"] = true;
    return o;
}

ojson headerJSON(const fanHeader& h) {
    ojson o = ojson::object();
    o["id"] = h.ID;
    o["name"] = h.Name;
    o["chip"] = h.Chip;
    o["pct"] = h.Pct;
    // An unknown speed is written as null, so the member is there for every header, unlike "temp"
    // in a status, which is left out.
    o["rpm"] = h.RPM ? ojson(*h.RPM) : ojson(nullptr);
    o["pump"] = h.Pump;
    o["fanId"] = h.FanID;
    o["fanLabel"] = h.FanLabel;
    return o;
}

ojson statusJSON(const fanStatus& s) {
    ojson o = ojson::object();
    o["mode"] = s.Mode;
    o["target"] = s.Target;
    o["applied"] = s.Applied;
    if (s.Temp) o["temp"] = *s.Temp;
    if (!s.Reason.empty()) o["reason"] = s.Reason;
    if (!s.Err.empty()) o["err"] = s.Err;
    o["time"] = s.Time;
    return o;
}

ojson sensorOptJSON(const fanSensorOpt& so) {
    ojson o = ojson::object();
    o["key"] = so.Key;
    o["name"] = so.Name;
    o["hw"] = so.Hw;
    o["value"] = so.Value;
    return o;
}

void readFanSetting(util::jsonFields& r, fanSetting& s) {
    r.get("mode", s.Mode).get("pct", s.Pct).get("sensor", s.Sensor).get("points", s.Points, readPoint);
    r.get("min", s.Min).get("name", s.Name).get("linear", s.Linear);
}

util::Result<fanConfig> decodeConfig(std::string_view text) {
    fanConfig cfg;
    // On failure only the error is returned, so a partly filled configuration does not reach the
    // caller.
    if (auto st = util::decodeJSONText(text, cfg, "fan settings", readConfig); !st) return util::fail(st.error());
    return cfg;
}

util::Result<std::map<std::string, fanStatus>> decodeStatusMap(std::string_view text) {
    std::map<std::string, fanStatus> out;
    if (auto st = util::decodeJSONText(text, out, "fan status", readStatus); !st) return util::fail(st.error());
    return out;
}

}  // namespace fans
