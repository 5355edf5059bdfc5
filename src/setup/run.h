#pragma once
// Running the outside programs of the installer's actions (the PawnIO setup): hidden, without a
// console window, output and errors read together, ended at a time limit.
#include <chrono>
#include <string>
#include <vector>

#include "util/result.h"

namespace setup {

struct runResult {
    std::string output;  // standard output and error together, without white space at both ends
    util::Status err;    // "timed out after 30s", "exit status 1", or why it did not start
    int exitCode = -1;   // the program's exit code when it ended by itself
    bool ok() const { return err.has_value(); }  // started, ended in time, exit code 0
};

// Runs `program` (a full path) and waits at most `limit` for it; a program still running then
// is ended.
runResult run(std::chrono::milliseconds limit, const std::string& program, const std::vector<std::string>& args);

}  // namespace setup
