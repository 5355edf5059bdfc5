#include <filesystem>
#include <fstream>

#include "platform/process.h"
#include "util/text.h"

namespace platform {

// The process list of /proc: the file name of each process's first argument.
bool imageRunning(const std::string& imageName) {
    const std::string want = util::toLower(imageName);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        std::ifstream cmdline(entry.path() / "cmdline", std::ios::binary);
        std::string argv0;
        if (!cmdline || !std::getline(cmdline, argv0, '\0') || argv0.empty()) continue;
        if (util::toLower(std::filesystem::path(argv0).filename().string()) == want) return true;
    }
    return false;
}

}  // namespace platform
