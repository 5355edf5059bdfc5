/*
 * Works out the folder and program paths that the setup actions share, and reduces a raw folder
 * option to either a folder that holds the background program or the default folder, which is
 * returned without that test.
 */
#include "setup/folders.h"

#include <filesystem>

#include "monitor/tools.h"
#include "platform/env.h"
#include "platform/process.h"
#include "util/fs.h"

namespace setup {

namespace fs = std::filesystem;

std::string pf() {
    for (const char* var : {"ProgramW6432", "ProgramFiles"})
        if (std::string dir = platform::getEnv(var); !dir.empty()) return dir;
    return "C:\\Program Files";
}

std::string progDataDir() { return util::joinPath(platform::getEnv("ProgramData"), "Zentrova Helmsdeck"); }

std::string defaultInstallDir() { return util::joinPath(pf(), "Zentrova Helmsdeck"); }

std::string backgroundProgram() { return platform::programFileName("ZentrovaHelmsdeckBackground"); }

std::string lhmProgramFile() { return platform::programFileName(monitor::lhmProgram); }

std::string cleanInstallDir(const std::string& value) {
    // Quotes go from both ends only. A value made of nothing but quotes finds no first character,
    // becomes empty and is then taken as ".", the current folder.
    const auto first = value.find_first_not_of('"');
    const auto last = value.find_last_not_of('"');
    std::string dir = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
    if (dir.find_first_of("[]") != std::string::npos) return defaultInstallDir();
    fs::path p = util::u8path(dir.empty() ? "." : dir).lexically_normal();
    // "C:\Zentrova\" and "C:\Zentrova" name one folder; a root keeps its separator.
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    dir = util::pathString(p);
    std::error_code ec;
    // With the error code given, a path that cannot be examined counts as having no program, so it
    // yields the default folder instead of throwing.
    if (!fs::is_regular_file(util::u8path(util::joinPath(dir, backgroundProgram())), ec)) return defaultInstallDir();
    return dir;
}

}  // namespace setup
