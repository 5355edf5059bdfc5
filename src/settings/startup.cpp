#include "settings/startup.h"

#include <filesystem>
#include <system_error>

#include "platform/actions.h"
#include "platform/env.h"
#include "settings/paths.h"
#include "settings/shared_dir.h"
#include "util/fs.h"
#include "util/json.h"
#include "util/log.h"

namespace settings {

namespace {

// The background service and the control panel's sign-in entry, as people know them.
const char* const productName = "Zentrova Helmsdeck";

std::string startupPath() { return settingsFile("startup.json"); }

// The control panel at sign-in: this program in its sign-in mode, told the settings folder it
// uses now (the desktop's menu entry names it through the same variable).
platform::SignInCommand panelAtSignIn() {
    std::error_code ec;
    auto dir = std::filesystem::absolute(util::u8path(configDir()), ec);
    return {platform::programPath(),
            {"-tray"},
            {{"THERMAVIX_CONFIG_DIR", ec ? configDir() : util::pathString(dir)}}};
}

// The service manager's part of the switch. False where there is none (the program's own means
// start the service), with a line in the log where the system's does not answer.
util::Result<bool> switchServiceManager(bool on) {
    auto managed = platform::serviceManaged(productName);
    if (!managed) {
        util::logLine("run at startup: " + managed.error() +
                      "; only the service's start gate follows the switch");
        return false;
    }
    if (!*managed) return false;
    if (auto st = platform::setServiceAutoStart(productName, on); !st) return util::fail(st.error());
    auto st = on ? platform::setRunAtSignIn(productName, panelAtSignIn())
                 : platform::clearRunAtSignIn(productName);
    if (!st) return util::fail(st.error());
    return true;
}

}  // namespace

void readStartupSwitch(util::jsonFields& r, bool& on) { r.get("on", on); }

bool startupEnabled() {
    // A missing, unreadable or invalid file counts as on; a valid one without "on" as off.
    bool on = false;
    return util::decodeJSONFile(startupPath(), on, "run-at-sign-in switch", readStartupSwitch) ? on : true;
}

util::Status setStartup(bool on) {
    ensureSharedDir();
    auto managed = switchServiceManager(on);
    if (!managed) return util::fail(managed.error());
    // Older versions started at sign-in through an entry of their own; the service's start
    // gate does that now.
    if (!*managed) (void)platform::clearRunAtSignIn(productName);
    util::ojson doc = util::ojson::object();
    doc["on"] = on;
    return util::writeFileAtomic(startupPath(), util::toJSON(doc), util::FileAccess::allUsers);
}

bool runAtStartupShown() {
    if (!startupEnabled()) return false;
    auto managed = platform::serviceManaged(productName);
    if (!managed || !*managed) return true;
    auto enabled = platform::serviceAutoStart(productName);
    return enabled ? *enabled : true;
}

util::Status startBackgroundService() {
    auto managed = platform::serviceManaged(productName);
    if (!managed) return util::fail(managed.error());
    if (!*managed) return {};
    return platform::startService(productName);
}

}  // namespace settings
