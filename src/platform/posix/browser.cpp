/*
 * Finds browsers by searching PATH and starts them, or the desktop's default opener, as detached
 * processes.
 */
#include "platform/browser.h"

#include <unistd.h>

#include "platform/env.h"
#include "platform/process.h"
#include "util/text.h"

namespace platform {

namespace {

// The file a program name stands for on PATH, or empty text.
std::string onPath(const std::string& name) {
    for (const std::string& dir : util::split(getEnv("PATH"), ':')) {
        // An empty entry in PATH stands for the current folder.
        std::string path = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
}

}  // namespace

std::vector<std::string> appBrowsers() {
    std::vector<std::string> found;
    // The order of the names is the order of preference in the result.
    for (const char* name : {"chromium", "google-chrome", "microsoft-edge"})
        if (std::string path = onPath(name); !path.empty()) found.push_back(path);
    return found;
}

util::Status startBrowser(const std::string& program, const std::vector<std::string>& args) {
    // An error here means only that the program could not be started.
    auto pid = startDetached(program, args);
    if (!pid) return util::fail(pid.error());
    return {};
}

// `hidden` has no effect here, and a failed start is dropped.
void openDefault(const std::string& address, bool hidden) {
    (void)startDetached("xdg-open", {address});
}

}  // namespace platform
