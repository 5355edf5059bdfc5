#include "settings/startup.h"

#include <chrono>

#include "platform/process.h"
#include "settings/paths.h"
#include "settings/shared_dir.h"
#include "util/fs.h"
#include "util/json.h"
#include "util/text.h"

namespace settings {

namespace {
std::string startupPath() { return settingsFile("startup.json"); }
}  // namespace

bool startupEnabled() {
    auto text = util::readFile(startupPath());
    if (!text) return true;
    auto doc = util::parseJSON(*text);
    if (!doc) return true;
    if (doc->is_null()) return false;
    if (!doc->is_object()) return true;
    // Keys match without regard to case, as the file was always read; the last match wins.
    bool on = false;
    for (const auto& [key, value] : doc->items()) {
        if (util::toLower(key) != "on") continue;
        if (value.is_null()) continue;
        if (!value.is_boolean()) return true;  // a wrong type makes the file invalid
        on = value.get<bool>();
    }
    return on;
}

util::Status setStartup(bool on) {
    ensureSharedDir();
    // The sign-in entry of older versions; a missing value is fine.
    (void)platform::runHidden(
        "reg",
        {"delete", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "/v",
         "Zentrova Helmsdeck", "/f"},
        std::chrono::seconds(30));
    util::ojson doc = util::ojson::object();
    doc["on"] = on;
    return util::writeFileAtomic(startupPath(), util::toJSON(doc), util::FileAccess::allUsers);
}

}  // namespace settings
