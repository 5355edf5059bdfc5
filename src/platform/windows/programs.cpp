// Programs by name, through "tasklist" and "taskkill", which know them by image name: the
// program's file name.
#include "platform/actions.h"
#include "platform/process.h"
#include "platform/windows/tool.h"
#include "util/text.h"

namespace platform {

using namespace std::chrono_literals;

std::string programFileName(const std::string& name) {
    return util::endsWith(util::toLower(name), ".exe") ? name : name + ".exe";
}

// tasklist's CSV lines name the image when a process of it runs; otherwise it prints a line of
// information in the system's language, which never does.
bool programRunning(const std::string& name) {
    const std::string image = programFileName(name);
    auto r = win::runTool("tasklist", {"/FI", "IMAGENAME eq " + image, "/FO", "CSV", "/NH"}, 15s);
    if (!r || r->exitCode != 0) return false;
    return util::toLower(r->output).find(util::toLower(image)) != std::string::npos;
}

util::Status stopProgram(const std::string& name) {
    const std::string image = programFileName(name);
    auto r = win::runTool("taskkill", {"/F", "/IM", image}, 20s);
    if (r && r->exitCode == 0) return {};
    // taskkill fails as well when no process of the image runs, which is what was asked for.
    if (!programRunning(name)) return {};
    return util::fail("cannot stop " + image + ": " + (r ? win::complaint(*r) : r.error()));
}

}  // namespace platform
