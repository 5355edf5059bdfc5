#include "platform/process.h"
#include "util/text.h"

namespace platform {

// Asks "tasklist" for processes of that image name; its CSV lines name the image when one
// runs, and a failed run counts as not running.
bool imageRunning(const std::string& imageName) {
    using namespace std::chrono_literals;
    auto r = runHidden("tasklist", {"/FI", "IMAGENAME eq " + imageName, "/FO", "CSV", "/NH"}, 15s);
    if (!r || r->timedOut || r->exitCode != 0) return false;
    return util::toLower(r->output).find(util::toLower(imageName)) != std::string::npos;
}

}  // namespace platform
