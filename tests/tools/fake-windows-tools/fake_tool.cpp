// A recording stand-in for a Windows tool, built for Windows and copied under each tool's name
// (reg.exe, taskkill.exe, ...) into a folder that tests put first on PATH. It reads its
// arguments as every Windows program does, so the record shows what the real tool would get.
//
// Each run appends one JSON line {"tool": name, "args": [...]} to the file named by
// ZH_FAKE_TOOLS_LOG (nothing is recorded when it is unset; record_tool.read_log reads it).
// ZH_FAKE_<TOOL>_OUTPUT is printed on standard output and ZH_FAKE_<TOOL>_EXIT is the exit
// status (0 by default), <TOOL> being the tool's name in upper case.
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/env.h"
#include "util/fs.h"
#include "util/json.h"
#include "util/text.h"

int main(int argc, char** argv) {
    std::vector<std::string> args = platform::programArgs(argc, argv);
    std::string tool = util::pathString(util::u8path(platform::programPath()).stem());
    tool = util::toLower(tool);

    if (std::string log = platform::getEnv("ZH_FAKE_TOOLS_LOG"); !log.empty()) {
        util::ojson record = {{"tool", tool},
                              {"args", std::vector<std::string>(args.begin() + 1, args.end())}};
        std::ofstream(util::u8path(log), std::ios::app | std::ios::binary)
            << util::toJSON(record) << "\n";
    }
    const std::string key = "ZH_FAKE_" + util::toUpper(tool);
    platform::writeStdout(platform::getEnv(key + "_OUTPUT"));
    std::string status = platform::getEnv(key + "_EXIT");
    return status.empty() ? 0 : std::atoi(status.c_str());
}
