#include "panel/picker.h"

#include <memory>

#include "settings/startup.h"
#include "panel/flash_watch.h"
#include "panel/lifetime.h"
#include "panel/routes.h"
#include "panel/server.h"
#include "panel/single.h"
#include "platform/tray.h"
#include "panel/window.h"
#include "platform/console.h"
#include "settings/requests.h"

namespace panel {

int runPicker(const std::string& address, bool noWindow, bool trayMode, const sensors::Source& source) {
    if (trayMode) {
        // "Run at startup" was turned off, or a panel already runs: nothing to do at sign-in.
        if (!settings::startupEnabled()) return 0;
        if (existingPicker().live) return 0;
    }
    if (!noWindow) {
        // A second start only opens another window onto the running panel.
        if (existing e = existingPicker(); e.live) {
            openWindow(e.address);
            return 0;
        }
    }

    auto ctx = std::make_shared<panelContext>();
    ctx->pings.start = util::now();
    ctx->source = source;
    // Ask the background service to start LibreHardwareMonitor, the reader and OpenRGB.
    if (!source.fromFile()) (void)settings::requestStart();

    Server server(panelRoutes(ctx));
    if (auto st = server.listen(address); !st) {
        platform::writeStdout("cannot start: " + st.error() + "\n");
        return 1;
    }
    const std::string url = "http://" + server.address() + "/";
    platform::writeStdout("Zentrova Helmsdeck at " + url + "\n");
    server.start();

    const bool recorded = !noWindow || trayMode;
    if (recorded) recordPicker(url);

    // Opens a window unless one is open and pinging.
    auto open = [ctx, url] {
        if (!ctx->pings.windowAlive(util::now())) openWindow(url);
    };
    auto exit = std::make_shared<exitSignal>();
    if (!noWindow) open();
    const bool trayRunning = platform::startTray(open, [exit] { exit->fire(); });

    waitForEnd(ctx->pings, *exit,
               {.trayRunning = trayRunning,
                .trayMode = trayMode,
                .windowWanted = !noWindow,
                .flashRunning = displayFlashRunning});

    if (recorded) (void)forgetPicker();
    return 0;
}

}  // namespace panel
