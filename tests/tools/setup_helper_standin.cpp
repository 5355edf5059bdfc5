// Stands in for setup-helper in the installer package tests while the real program is not part
// of the build. Like setup-helper it appends "HH:MM:SS --- <arguments>" to "install.log" in
// %ProgramData%\Zentrova Helmsdeck, ends a post-install with "post-install done" and a
// pre-uninstall with "pre-uninstall done", and always exits 0. It does nothing else, so a test
// run with it shows which actions the package starts, in which order and with which arguments.
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/time.h"
#include "util/fs.h"
#include "util/text.h"

namespace {

void logLine(std::ofstream& log, const std::string& message) {
    std::tm tm = platform::localTime(std::time(nullptr)).tm;
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d ", tm.tm_hour, tm.tm_min, tm.tm_sec);
    log << stamp << message << "\n" << std::flush;
}

bool has(const std::vector<std::string>& args, const std::string& option) {
    for (size_t i = 1; i < args.size(); ++i)
        if (args[i] == option) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args = platform::programArgs(argc, argv);
    std::string folder = util::joinPath(platform::getEnv("ProgramData"), "Zentrova Helmsdeck");
    std::error_code ec;
    std::filesystem::create_directories(util::u8path(folder), ec);
    std::ofstream log(util::u8path(util::joinPath(folder, "install.log")),
                      std::ios::app | std::ios::binary);
    logLine(log, "--- " + util::join({args.begin() + 1, args.end()}, " "));
    if (has(args, "-postinstall")) logLine(log, "post-install done");
    else if (has(args, "-preuninstall")) logLine(log, "pre-uninstall done");
    return 0;
}
