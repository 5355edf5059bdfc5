/*
 * Reads and writes the JSON files that hold the sync configuration and its latest status line. The
 * two reader functions map members to fields for the shared decoders, and the JSON builders write
 * the same member names, so a renamed member has to change on both sides. Loading hides errors
 * behind defaults, while `decodeSyncCfg` and `saveSyncCfg` report them.
 */
#include "rgb/sync_files.h"

#include "settings/paths.h"
#include "settings/shared_dir.h"
#include "util/clock.h"
#include "util/fs.h"
#include "util/json_read.h"

namespace rgb {

namespace {

void readSyncCfg(util::jsonFields& r, syncCfg& c) {
    r.get("enabled", c.Enabled).get("off", c.Off).get("master", c.Master);
}

void readSyncStatus(util::jsonFields& r, syncStatus& s) { r.get("text", s.Text).get("time", s.Time); }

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
    syncCfg c;
    // Uses the same reader as `loadSyncCfg`, so text and file are read by the same rules.
    if (auto st = util::decodeJSONText(text, c, "sync configuration", readSyncCfg); !st) return util::fail(st.error());
    return c;
}

syncCfg loadSyncCfg() {
    syncCfg c;
    // Returns a new default object instead of `c`, which a failed decode may have partly filled,
    // perhaps with sync already on.
    if (!util::decodeJSONFile(syncCfgPath(), c, "sync configuration", readSyncCfg)) return {};
    return c;
}

util::Status saveSyncCfg(const syncCfg& c) {
    // The folder has to exist before the file can be written into it.
    settings::ensureSharedDir();
    return util::writeFileAtomic(syncCfgPath(), util::toJSON(syncCfgJSON(c), 2), util::FileAccess::allUsers);
}

syncStatus loadSyncStatus() {
    // What reads is used: a member of another kind only leaves its own field empty.
    syncStatus s;
    (void)util::decodeJSONFile(syncStatusPath(), s, "sync status", readSyncStatus);
    return s;
}

void setSyncStatus(const std::string& text) {
    settings::ensureSharedDir();
    syncStatus s{text, util::unixSeconds(util::now())};
    (void)util::writeFileAtomic(syncStatusPath(), util::toJSON(syncStatusJSON(s)), util::FileAccess::owner,
                                util::Durability::replaceOnly);
}

}  // namespace rgb
