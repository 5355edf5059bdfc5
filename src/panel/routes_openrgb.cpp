/*
 * Installs and starts OpenRGB through the background service when its heartbeat is fresh, and in
 * this process otherwise. A request to the service is a file holding the time, so until the
 * service reports "working" the age of that request stands in for its state. The shown state and
 * the install handler both use this, which keeps a second click from queuing another download.
 */
#include "panel/routes_openrgb.h"

#include "settings/agent.h"
#include "settings/requests.h"
#include "settings/shared_dir.h"
#include "util/clock.h"
#include "util/fs.h"

namespace panel {

namespace {

using namespace std::chrono_literals;

const char* const busyText = "OpenRGB is already being installed";
// A request the service has not picked up yet counts as a running download for this long.
constexpr auto requestPending = 5s;

bool requestPendingNow() {
    const util::SysTime t = rgb::openrgbRequestTime();
    // A zero time means no request was found. One made 3 seconds ago is pending; at 5 seconds it
    // no longer is.
    return t != util::SysTime{} && util::now() - t < requestPending;
}

}  // namespace

rgb::orgbInstall openRGBInstallShown() {
    rgb::orgbInstall local = rgb::orgbStatus();
    // A download in this process outranks whatever the service reports.
    if (local.State == "working") return local;
    settings::agentLoad agent = settings::loadAgent();
    if (!agent.fresh) return local;
    // Covers the gap between the request and the service's next report, which may still hold the
    // result of an earlier install.
    if (agent.info.ORGBInst != "working" && requestPendingNow()) return {"working", "Downloading OpenRGB..."};
    if (!agent.info.ORGBInst.empty()) return {agent.info.ORGBInst, agent.info.ORGBInstMsg};
    return local;
}

Reply handleOpenRGBInstall(const Request&) {
    const nlohmann::json busy{{"ok", false}, {"error", busyText}};
    settings::agentLoad agent = settings::loadAgent();
    if (agent.fresh) {
        // Includes this process's own download, which may have begun before the service came up.
        if (agent.info.ORGBInst == "working" || requestPendingNow() || rgb::orgbStatus().State == "working")
            return writeJSON(busy);
        settings::ensureSharedDir();
        if (auto st = util::writeFileAtomic(rgb::openrgbRequestPath(), settings::rfc3339NanoLocal(util::now()), util::FileAccess::allUsers); !st)
            return writeJSON(nlohmann::json{{"ok", false}, {"error", st.error()}});
        return writeJSON(nlohmann::json{{"ok", true}});
    }
    if (!rgb::startOpenRGBInstall(rgb::orgbStarter::user)) return writeJSON(busy);
    return writeJSON(nlohmann::json{{"ok", true}});
}

Reply handleOpenRGBStart(const Request&) {
    if (settings::loadAgent().fresh) {
        (void)settings::requestStart();
        return writeJSON(nlohmann::json{{"ok", true}});
    }
    if (auto st = rgb::startOpenRGBServer(rgb::orgbStarter::user); !st)
        return writeJSON(nlohmann::json{{"ok", false}, {"error", st.error()}});
    return writeJSON(nlohmann::json{{"ok", true}});
}

}  // namespace panel
