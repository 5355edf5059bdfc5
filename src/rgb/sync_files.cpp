#include "rgb/sync_files.h"

#include "settings/paths.h"
#include "settings/shared_dir.h"
#include "util/clock.h"
#include "util/fs.h"
#include "util/text.h"

namespace rgb {

namespace {

// Members are matched without regard to letter case, the exact spelling winning.
const util::ojson* member(const util::ojson& obj, const std::string& key) {
    if (auto it = obj.find(key); it != obj.end()) return &*it;
    for (auto it = obj.begin(); it != obj.end(); ++it)
        if (util::toLower(it.key()) == key) return &*it;
    return nullptr;
}

}  // namespace

std::string syncCfgPath() { return settings::settingsFile("rgbsync.json"); }
std::string syncStatusPath() { return settings::settingsFile("rgbsync_status.json"); }

util::ojson syncCfgJSON(const syncCfg& c) {
    util::ojson off = util::ojson::object();
    for (const auto& [name, v] : c.Off) off[name] = v;  // the map keeps its keys in byte order
    util::ojson o = util::ojson::object();
    o["enabled"] = c.Enabled;
    o["off"] = std::move(off);
    o["master"] = c.Master;
    return o;
}

util::ojson syncStatusJSON(const syncStatus& s) {
    util::ojson o = util::ojson::object();
    o["text"] = s.Text;
    o["time"] = s.Time;
    return o;
}

util::Result<syncCfg> decodeSyncCfg(std::string_view text) {
    auto j = util::parseJSON(text);
    if (!j) return util::fail(j.error());
    syncCfg c;
    if (j->is_null()) return c;
    if (!j->is_object()) return util::fail("json: cannot unmarshal " + std::string(j->type_name()) + " into a sync configuration");
    if (const auto* v = member(*j, "enabled"); v && !v->is_null()) {
        if (!v->is_boolean()) return util::fail("json: \"enabled\" is not a bool");
        c.Enabled = v->get<bool>();
    }
    if (const auto* v = member(*j, "master"); v && !v->is_null()) {
        if (!v->is_string()) return util::fail("json: \"master\" is not a string");
        c.Master = v->get<std::string>();
    }
    if (const auto* v = member(*j, "off"); v && !v->is_null()) {
        if (!v->is_object()) return util::fail("json: \"off\" is not an object");
        for (auto it = v->begin(); it != v->end(); ++it) {
            if (it->is_null()) {
                c.Off[it.key()] = false;
                continue;
            }
            if (!it->is_boolean()) return util::fail("json: \"off\" value is not a bool");
            c.Off[it.key()] = it->get<bool>();
        }
    }
    return c;
}

syncCfg loadSyncCfg() {
    auto text = util::readFile(syncCfgPath());
    if (!text) return {};
    auto c = decodeSyncCfg(*text);
    return c ? *c : syncCfg{};
}

util::Status saveSyncCfg(const syncCfg& c) {
    settings::ensureSharedDir();
    return util::writeFileAtomic(syncCfgPath(), util::toJSON(syncCfgJSON(c), 2), util::FileAccess::allUsers);
}

syncStatus loadSyncStatus() {
    syncStatus s;
    auto text = util::readFile(syncStatusPath());
    if (!text) return s;
    auto j = util::parseJSON(*text);
    if (!j || !j->is_object()) return s;
    if (auto it = j->find("text"); it != j->end() && it->is_string()) s.Text = it->get<std::string>();
    if (auto it = j->find("time"); it != j->end() && it->is_number_integer()) s.Time = it->get<long long>();
    return s;
}

void setSyncStatus(const std::string& text) {
    settings::ensureSharedDir();
    syncStatus s{text, util::unixSeconds(util::now())};
    (void)util::writeFileAtomic(syncStatusPath(), util::toJSON(syncStatusJSON(s)));
}

}  // namespace rgb
