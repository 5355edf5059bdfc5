#include "settings/startup.h"

#include "platform/actions.h"
#include "settings/paths.h"
#include "settings/shared_dir.h"
#include "util/fs.h"
#include "util/json.h"

namespace settings {

namespace {
std::string startupPath() { return settingsFile("startup.json"); }
}  // namespace

void readStartupSwitch(util::jsonFields& r, bool& on) { r.get("on", on); }

bool startupEnabled() {
    // A missing, unreadable or invalid file counts as on; a valid one without "on" as off.
    bool on = false;
    return util::decodeJSONFile(startupPath(), on, "run-at-sign-in switch", readStartupSwitch) ? on : true;
}

util::Status setStartup(bool on) {
    ensureSharedDir();
    // Older versions started at sign-in through an entry of their own; the service's start
    // gate does that now.
    (void)platform::clearRunAtSignIn("Zentrova Helmsdeck");
    util::ojson doc = util::ojson::object();
    doc["on"] = on;
    return util::writeFileAtomic(startupPath(), util::toJSON(doc), util::FileAccess::allUsers);
}

}  // namespace settings
