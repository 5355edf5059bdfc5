// Programs by name, from the process list in /proc: a process belongs to the program whose
// name is the file name of its first argument.
#include <signal.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/actions.h"
#include "platform/process.h"
#include "util/text.h"

namespace platform {

namespace {

// The processes of the program; zombies have no arguments left and are not counted.
std::vector<pid_t> processesOf(const std::string& name) {
    const std::string want = util::toLower(name);
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream cmdline(entry.path() / "cmdline", std::ios::binary);
        std::string argv0;
        if (!cmdline || !std::getline(cmdline, argv0, '\0') || argv0.empty()) continue;
        if (util::toLower(std::filesystem::path(argv0).filename().string()) == want)
            found.push_back(static_cast<pid_t>(std::stol(pid)));
    }
    return found;
}

}  // namespace

std::string programFileName(const std::string& name) { return name; }

bool programRunning(const std::string& name) { return !processesOf(name).empty(); }

util::Status stopProgram(const std::string& name) {
    std::string errors;
    for (pid_t pid : processesOf(name)) {
        // A process that ended in the meantime is what was asked for.
        if (kill(pid, SIGKILL) != 0 && errno != ESRCH)
            errors += (errors.empty() ? "" : "; ") + std::string("process ") + std::to_string(pid) +
                      ": " + std::strerror(errno);
    }
    if (!errors.empty()) return util::fail("cannot stop " + name + ": " + errors);
    return {};
}

}  // namespace platform
