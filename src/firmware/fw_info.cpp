/*
 * Builds firmware check reports and turns them into JSON for the panel or into one line of text
 * for a message.
 */
#include "firmware/fw_info.h"

namespace firmware {

util::ojson fwInfoJSON(const FwInfo& info) {
    util::ojson j;
    j["ok"] = info.OK;
    if (!info.Name.empty()) j["name"] = info.Name;
    if (!info.Version.empty()) j["version"] = info.Version;
    if (!info.Board.empty()) j["board"] = info.Board;
    j["size"] = info.Size;
    if (!info.SHA256.empty()) j["sha256"] = info.SHA256;
    util::ojson checks = util::ojson::array();
    for (const auto& c : info.Checks) {
        util::ojson line;
        line["name"] = c.Name;
        line["ok"] = c.OK;
        line["detail"] = c.Detail;
        checks.push_back(std::move(line));
    }
    j["checks"] = std::move(checks);
    return j;
}

// Two failing lines A and B give "A: detail; B: detail"; a report without a failing line gives an
// empty string.
std::string failedChecks(const FwInfo& info) {
    std::string out;
    for (const auto& c : info.Checks) {
        if (c.OK) continue;
        if (!out.empty()) out += "; ";
        out += c.Name + ": " + c.Detail;
    }
    return out;
}

// OK keeps its default of false, and the texts stay empty, so the JSON carries only "ok", "size"
// and "checks".
FwInfo refusedUpload(long long received, const std::string& detail) {
    FwInfo info;
    info.Size = received;
    info.Checks.push_back({"File size", false, detail});
    return info;
}

}  // namespace firmware
