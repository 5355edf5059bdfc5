/*
 * Moves settings and statuses between maps in memory and their JSON files, with the codec doing
 * the conversion. Loading turns every failure into an empty map, while saving builds the complete
 * text before the file is replaced and returns the write's status.
 */
#include "fans/store.h"

#include "fans/codec.h"
#include "settings/paths.h"
#include "settings/shared_dir.h"
#include "util/fs.h"

namespace fans {

std::string fansPath() { return settings::settingsFile("fans.json"); }
std::string fanStatusPath() { return settings::settingsFile("fanstatus.json"); }

std::map<std::string, fanSetting> loadFanConfig() {
    auto text = util::readFile(fansPath(), util::jsonFileLimit);
    if (!text) return {};
    auto cfg = decodeConfig(*text);
    // A caller cannot tell a damaged file from a missing one: both give no headers.
    if (!cfg) return {};
    return std::move(cfg->Headers);
}

util::Status saveFanConfig(const std::map<std::string, fanSetting>& headers) {
    // The outcome is not looked at here; the status returned comes from the write below alone.
    settings::ensureSharedDir();
    std::map<std::string, util::ojson> table;
    for (const auto& [id, s] : headers) table[id] = settingJSON(s);
    util::ojson doc = util::ojson::object();
    doc["headers"] = tableJSON(table);
    return util::writeFileAtomic(fansPath(), util::toJSON(doc, 1), util::FileAccess::allUsers);
}

std::map<std::string, fanStatus> loadFanStatus() {
    auto text = util::readFile(fanStatusPath(), util::jsonFileLimit);
    if (!text) return {};
    auto statuses = decodeStatusMap(*text);
    if (!statuses) return {};
    return std::move(*statuses);
}

std::string fanStatusText(const std::map<std::string, fanStatus>& statuses) {
    std::map<std::string, util::ojson> table;
    for (const auto& [id, s] : statuses) table[id] = statusJSON(s);
    return util::toJSON(tableJSON(table));
}

util::Status saveFanStatus(const std::map<std::string, fanStatus>& statuses) {
    // Unlike the settings, which are written with access for all users, this file asks for owner
    // access and the replaceOnly level of durability.
    return util::writeFileAtomic(fanStatusPath(), fanStatusText(statuses), util::FileAccess::owner,
                                 util::Durability::replaceOnly);
}

}  // namespace fans
