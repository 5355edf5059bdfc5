#pragma once
// The installer's helper program: each run carries out one custom action, chosen by an option,
// logs what it does into "install.log" in the shared data folder and ends with exit code 0
// whatever the action met, so the installation never fails because of it.
#include <string>
#include <vector>

namespace setup {

// The whole run for the command line `args` (the program path first). Returns the exit code:
// 2 for an option it does not know (before anything is logged), 0 otherwise.
int helperMain(const std::vector<std::string>& args);

}  // namespace setup
