/*
 * Keeps one status entry per display id in a process-wide map, and converts entries to and from
 * JSON. Changes go through regUpdate, which recomputes the board in force after each one, while
 * regSnapshot hands out copies. One mutex guards the map, so callers never hold a reference into
 * it once a call has returned.
 */
#include "display/registry.h"

#include <algorithm>
#include <mutex>

#include "display/boards.h"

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
    // Version, settings and "wp" are left out when there is nothing to tell; the other members are
    // written even when empty.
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

void readDispStatus(util::jsonFields& r, DispStatus& d) {
    r.get("id", d.ID).get("port", d.Port).get("board", d.Board).get("reported", d.Reported);
    r.get("chosen", d.Chosen).get("version", d.Version).get("replied", d.Replied).get("lsync", d.LSync);
    r.get("settings", d.Settings).get("rev", d.Rev).get("ready", d.Ready).get("wp", d.Wp, readWpStatus);
}

void regUpdate(const std::string& id, const std::function<void(DispStatus&)>& change) {
    auto& reg = registry();
    std::lock_guard lock(reg.mu);
    // The first update for an id creates its entry, so no separate registration is needed.
    auto [it, created] = reg.entries.try_emplace(id);
    if (created) it->second.ID = id;
    DispStatus& d = it->second;
    // Runs with the registry locked. The mutex is not recursive, so the callback must not call
    // regUpdate, regRemove or regSnapshot.
    if (change) change(d);
    // Derived last, from the fields just changed, so a value the callback puts in Board is
    // overwritten.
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
    // Sorting works on the copies, after the lock is released. Entries with equal ports stay in id
    // order, the order of the map.
    std::stable_sort(out.begin(), out.end(),
                     [](const DispStatus& a, const DispStatus& b) { return a.Port < b.Port; });
    return out;
}

}  // namespace display
