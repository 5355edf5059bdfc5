#pragma once
// Environment and well-known folders, as UTF-8 text.
#include <string>
#include <vector>

namespace platform {

// The command line as UTF-8 texts, the program path first.
std::vector<std::string> programArgs(int argc, char** argv);

// The variable's value, empty when unset.
std::string getEnv(const std::string& name);
// Sets (or with an empty value, removes) a variable of this process.
void setEnv(const std::string& name, const std::string& value);
// The running program's file and its folder.
std::string programPath();
std::string programDir();
// The folder for temporary files.
std::string tempDir();
// The signed-in user's own folder for state of their programs, which other accounts cannot
// write: LOCALAPPDATA on Windows; elsewhere XDG_RUNTIME_DIR, else XDG_STATE_HOME, else
// ~/.local/state. Empty when none is known.
std::string userStateDir();
// Process id of this process.
long processId();
// The system as release archives of outside tools name it: "windows-amd64", "linux-amd64",
// "linux-arm64", ...
std::string systemName();

}  // namespace platform
