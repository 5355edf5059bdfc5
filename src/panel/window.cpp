/*
 * Starts the listed browsers in turn until one launches, and falls back to the system's default
 * browser when none does.
 */
#include "panel/window.h"

#include "platform/browser.h"

namespace panel {

void openWindow(const std::string& address) {
    for (const std::string& browser : platform::appBrowsers())
        if (platform::startBrowser(browser, {"--app=" + address, "--window-size=1100,900"})) return;
    platform::openDefault(address, false);
}

void openInBrowser(const std::string& address) { platform::openDefault(address, true); }

}  // namespace panel
