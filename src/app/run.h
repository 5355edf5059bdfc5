#pragma once
#include <string>
#include <vector>

namespace app {

// Parses the command line (the program path first) and runs the chosen mode. Returns the
// process exit status.
int run(const std::vector<std::string>& args);

}  // namespace app
