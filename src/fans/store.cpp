#include "fans/store.h"

#include <filesystem>
#include <system_error>

#include "fans/codec.h"
#include "settings/paths.h"
#include "settings/shared_dir.h"
#include "util/fs.h"

namespace fans {

namespace fs = std::filesystem;

std::string fansPath() { return settings::settingsFile("fans.json"); }
std::string fanStatusPath() { return settings::settingsFile("fanstatus.json"); }

std::map<std::string, fanSetting> loadFanConfig() {
    auto text = util::readFile(fansPath());
    if (!text) return {};
    auto cfg = decodeConfig(*text);
    if (!cfg) return {};
    return std::move(cfg->Headers);
}

util::Status saveFanConfig(const std::map<std::string, fanSetting>& headers) {
    settings::ensureSharedDir();
    std::map<std::string, util::ojson> table;
    for (const auto& [id, s] : headers) table[id] = settingJSON(s);
    util::ojson doc = util::ojson::object();
    doc["headers"] = tableJSON(table);
    return writeShared(fansPath(), util::toJSON(doc, 1));
}

std::map<std::string, fanStatus> loadFanStatus() {
    auto text = util::readFile(fanStatusPath());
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
    return writeShared(fanStatusPath(), fanStatusText(statuses));
}

util::Status writeShared(const std::string& path, std::string_view data) {
    const std::string tmp = path + ".tmp";
    std::error_code ec;
    // A left-over temporary file from an earlier failure is replaced, with our permissions.
    fs::remove(util::u8path(tmp), ec);
    if (auto st = util::writeFile(tmp, data); !st) return st;
    fs::permissions(util::u8path(tmp),
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                        fs::perms::group_write | fs::perms::others_read | fs::perms::others_write,
                    ec);
    fs::rename(util::u8path(tmp), util::u8path(path), ec);
    if (ec) {
        std::string reason = std::generic_category().message(ec.value());
        if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] = char(reason[0] - 'A' + 'a');
        return util::fail("rename " + tmp + " " + path + ": " + reason);
    }
    return {};
}

}  // namespace fans
