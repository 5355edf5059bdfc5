#include "fans/codec.h"

#include <cmath>

namespace fans {

namespace {

using util::ojson;

util::Status wrongType(std::string_view key) {
    return util::fail("json: cannot decode member \"" + std::string(key) + "\"");
}

bool equalFold(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

util::Status number(const ojson& obj, std::string_view key, double& out) {
    const ojson* v = member(obj, key);
    if (!v || v->is_null()) return {};
    if (!v->is_number()) return wrongType(key);
    out = v->get<double>();
    return {};
}

util::Status integer(const ojson& obj, std::string_view key, long long& out) {
    const ojson* v = member(obj, key);
    if (!v || v->is_null()) return {};
    if (v->is_number_integer()) {
        if (v->is_number_unsigned() && v->get<unsigned long long>() > 0x7fffffffffffffffULL)
            return wrongType(key);
        out = v->get<long long>();
        return {};
    }
    return wrongType(key);
}

util::Status text(const ojson& obj, std::string_view key, std::string& out) {
    const ojson* v = member(obj, key);
    if (!v || v->is_null()) return {};
    if (!v->is_string()) return wrongType(key);
    out = v->get<std::string>();
    return {};
}

util::Status boolean(const ojson& obj, std::string_view key, bool& out) {
    const ojson* v = member(obj, key);
    if (!v || v->is_null()) return {};
    if (!v->is_boolean()) return wrongType(key);
    out = v->get<bool>();
    return {};
}

util::Status points(const ojson& obj, std::string_view key, std::vector<fanPoint>& out) {
    const ojson* v = member(obj, key);
    if (!v || v->is_null()) return {};
    if (!v->is_array()) return wrongType(key);
    std::vector<fanPoint> pts;
    for (const auto& item : *v) {
        fanPoint p;
        if (!item.is_null()) {
            if (!item.is_object()) return wrongType(key);
            if (auto st = number(item, "t", p.T); !st) return st;
            if (auto st = number(item, "pct", p.Pct); !st) return st;
        }
        pts.push_back(p);
    }
    out = std::move(pts);
    return {};
}

util::Status decodeStatus(const ojson& v, fanStatus& s) {
    if (v.is_null()) return {};
    if (!v.is_object()) return util::fail("json: a header status is not an object");
    s = fanStatus{};
    if (auto st = text(v, "mode", s.Mode); !st) return st;
    if (auto st = number(v, "target", s.Target); !st) return st;
    if (auto st = number(v, "applied", s.Applied); !st) return st;
    if (const ojson* t = member(v, "temp"); t && !t->is_null()) {
        if (!t->is_number()) return wrongType("temp");
        s.Temp = t->get<double>();
    } else if (t) {
        s.Temp.reset();
    }
    if (auto st = text(v, "reason", s.Reason); !st) return st;
    if (auto st = text(v, "err", s.Err); !st) return st;
    return integer(v, "time", s.Time);
}

}  // namespace

const ojson* member(const ojson& obj, std::string_view key) {
    if (!obj.is_object()) return nullptr;
    const ojson* found = nullptr;
    for (auto it = obj.begin(); it != obj.end(); ++it)
        if (equalFold(it.key(), key)) found = &it.value();
    return found;
}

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
    if (s.Linear) o["linear"] = true;
    return o;
}

ojson headerJSON(const fanHeader& h) {
    ojson o = ojson::object();
    o["id"] = h.ID;
    o["name"] = h.Name;
    o["chip"] = h.Chip;
    o["pct"] = h.Pct;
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

util::Status decodeSetting(const ojson& v, fanSetting& s) {
    if (v.is_null()) return {};
    if (!v.is_object()) return util::fail("json: a fan setting is not an object");
    if (auto st = text(v, "mode", s.Mode); !st) return st;
    if (auto st = number(v, "pct", s.Pct); !st) return st;
    if (auto st = text(v, "sensor", s.Sensor); !st) return st;
    if (auto st = points(v, "points", s.Points); !st) return st;
    if (auto st = number(v, "min", s.Min); !st) return st;
    if (auto st = text(v, "name", s.Name); !st) return st;
    return boolean(v, "linear", s.Linear);
}

util::Result<fanConfig> decodeConfig(std::string_view textIn) {
    auto doc = util::parseJSON(textIn);
    if (!doc) return util::fail(doc.error());
    fanConfig cfg;
    if (doc->is_null()) return cfg;
    if (!doc->is_object()) return util::fail("json: the settings document is not an object");
    const ojson* headers = member(*doc, "headers");
    if (!headers || headers->is_null()) return cfg;
    if (!headers->is_object()) return util::fail(wrongType("headers").error());
    for (auto it = headers->begin(); it != headers->end(); ++it) {
        fanSetting s;
        if (auto st = decodeSetting(it.value(), s); !st) return util::fail(st.error());
        cfg.Headers[it.key()] = std::move(s);
    }
    return cfg;
}

util::Result<std::map<std::string, fanStatus>> decodeStatusMap(std::string_view textIn) {
    auto doc = util::parseJSON(textIn);
    if (!doc) return util::fail(doc.error());
    std::map<std::string, fanStatus> out;
    if (doc->is_null()) return out;
    if (!doc->is_object()) return util::fail("json: the status document is not an object");
    for (auto it = doc->begin(); it != doc->end(); ++it) {
        fanStatus s;
        if (auto st = decodeStatus(it.value(), s); !st) return util::fail(st.error());
        out[it.key()] = std::move(s);
    }
    return out;
}

}  // namespace fans
