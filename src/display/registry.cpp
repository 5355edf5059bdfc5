#include "display/registry.h"

#include <algorithm>
#include <mutex>

#include "display/boards.h"
#include "display/json_fields.h"

namespace display {

namespace {

struct Registry {
    std::mutex mu;
    std::map<std::string, DispStatus> entries;
};

Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

util::ojson dispStatusJSON(const DispStatus& d) {
    util::ojson j;
    j["id"] = d.ID;
    j["port"] = d.Port;
    j["board"] = d.Board;
    j["reported"] = d.Reported;
    j["chosen"] = d.Chosen;
    if (!d.Version.empty()) j["version"] = d.Version;
    j["replied"] = d.Replied;
    j["lsync"] = d.LSync;
    if (!d.Settings.empty()) {
        util::ojson s = util::ojson::object();
        for (const auto& [k, v] : d.Settings) s[k] = v;  // std::map: keys in byte order
        j["settings"] = std::move(s);
    }
    j["rev"] = d.Rev;
    j["ready"] = d.Ready;
    if (d.Wp) j["wp"] = wpStatusJSON(*d.Wp);
    return j;
}

util::Result<DispStatus> dispStatusFromJSON(const util::ojson& j) {
    if (!j.is_object()) return util::fail("display entry is not an object");
    DispStatus d;
    fields::Reader r(j);
    r.text("id", d.ID);
    r.text("port", d.Port);
    r.text("board", d.Board);
    r.text("reported", d.Reported);
    r.text("chosen", d.Chosen);
    r.text("version", d.Version);
    r.flag("replied", d.Replied);
    r.flag("lsync", d.LSync);
    r.table("settings", d.Settings);
    r.integer("rev", d.Rev);
    r.flag("ready", d.Ready);
    if (!r.ok()) return util::fail(r.error());
    if (const auto* wp = r.member("wp")) {
        auto w = wpStatusFromJSON(*wp);
        if (!w) return util::fail(w.error());
        d.Wp = std::move(*w);
    }
    return d;
}

void regUpdate(const std::string& id, const std::function<void(DispStatus&)>& change) {
    auto& reg = registry();
    std::lock_guard lock(reg.mu);
    auto [it, created] = reg.entries.try_emplace(id);
    if (created) it->second.ID = id;
    DispStatus& d = it->second;
    if (change) change(d);
    d.Board = effectiveBoard(d.Reported, d.Version, d.Chosen);
}

void regRemove(const std::string& id) {
    auto& reg = registry();
    std::lock_guard lock(reg.mu);
    reg.entries.erase(id);
}

std::vector<DispStatus> regSnapshot() {
    std::vector<DispStatus> out;
    {
        auto& reg = registry();
        std::lock_guard lock(reg.mu);
        out.reserve(reg.entries.size());
        for (const auto& [id, d] : reg.entries) out.push_back(d);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const DispStatus& a, const DispStatus& b) { return a.Port < b.Port; });
    return out;
}

}  // namespace display
