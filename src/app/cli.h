#pragma once
// The program's command-line options: the reader settings plus the run-mode switches.
#include <chrono>
#include <string>

#include "app/options.h"
#include "util/flags.h"

namespace app {

// The shortest send interval `-interval` accepts.
inline constexpr std::chrono::milliseconds minInterval{100};

struct cliFlags {
    options opts;
    bool list = false;
    bool dump = false;
    bool config = false;
    bool nobrowser = false;
    std::string addr;
    bool tray = false;
    bool readme = false;
    bool startup = false;
    bool checkfw = false;
};

// Defines every option with its help text and default; the defaults are stored in `f` at once.
void defineFlags(util::FlagSet& fs, cliFlags& f);

}  // namespace app
