// A stand-in for OpenRGB's program, built for both targets: tests place it under OpenRGB's
// program name. At every start it appends "<arguments> in <working folder>" to the file named by
// ZH_ORGB_LOG, then stays running under its name until it is ended.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/env.h"
#include "util/fs.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args = platform::programArgs(argc, argv);
    std::string line;
    for (size_t i = 1; i < args.size(); ++i) line += (i > 1 ? " " : "") + args[i];
    if (std::string log = platform::getEnv("ZH_ORGB_LOG"); !log.empty())
        std::ofstream(util::u8path(log), std::ios::app | std::ios::binary)
            << line << " in " << util::pathString(std::filesystem::current_path()) << "\n";
    std::this_thread::sleep_for(std::chrono::minutes(10));
}
