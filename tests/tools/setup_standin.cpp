// A stand-in for PawnIO's setup program, built for both targets. The product downloads it under
// a name of its own and starts it with fixed arguments, so what it does comes from a last line
// that tests append to its file (a program file may carry data after its end):
//
//   ZH-SETUP-STANDIN {"exit": 7, "output": "bad thing", "trace": true}
//
// It appends its arguments, joined by spaces, as one line to the file named by
// ZH_SETUP_STANDIN_LOG, prints "output", leaves PawnIO's trace (a "PawnIO" folder in
// %ProgramFiles%) when "trace" is true, and ends with "exit" (0 without that last line).
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/env.h"
#include "util/fs.h"
#include "util/json.h"
#include "util/text.h"

namespace {

// The appended line, or "{}" when the file ends without one.
std::string behaviour() {
    auto self = util::readFile(platform::programPath(), 64 << 20);
    if (!self) return "{}";
    std::string text = *self;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const std::string line = text.substr(text.rfind('\n') + 1);
    const std::string mark = "ZH-SETUP-STANDIN ";
    return line.starts_with(mark) ? line.substr(mark.size()) : "{}";
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = platform::programArgs(argc, argv);
    auto parsed = util::parseJSON(behaviour());
    const util::ojson how = parsed ? *parsed : util::ojson::object();
    if (std::string log = platform::getEnv("ZH_SETUP_STANDIN_LOG"); !log.empty()) {
        std::string line;
        for (size_t i = 1; i < args.size(); ++i) line += (i > 1 ? " " : "") + args[i];
        std::ofstream(util::u8path(log), std::ios::app | std::ios::binary) << line << "\n";
    }
    if (how.value("trace", false)) {
        std::error_code ec;
        std::filesystem::create_directories(util::u8path(util::joinPath(platform::getEnv("ProgramFiles"), "PawnIO")), ec);
    }
    if (std::string out = how.value("output", std::string()); !out.empty()) platform::writeStdout(out + "\n");
    return how.value("exit", 0);
}
