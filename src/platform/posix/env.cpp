/*
 * Reads the process's environment, program path and system name through POSIX calls and Linux's
 * /proc. The folder functions build on getEnv, where an unset variable and an empty one look the
 * same, so both lead to the fallback.
 */
#include "platform/env.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace platform {

std::vector<std::string> programArgs(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

std::string getEnv(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    return v ? v : "";
}

void setEnv(const std::string& name, const std::string& value) {
    if (value.empty()) unsetenv(name.c_str());
    else setenv(name.c_str(), value.c_str(), 1);
}

std::string programPath() {
    std::error_code ec;
    // The kernel keeps this link to the running executable; if it cannot be read, the path is
    // empty and programDir falls back to ".".
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

std::string programDir() {
    auto p = programPath();
    return p.empty() ? std::string(".") : std::filesystem::path(p).parent_path().string();
}

std::string tempDir() {
    auto t = getEnv("TMPDIR");
    return t.empty() ? "/tmp" : t;
}

std::string userStateDir() {
    // The first variable that is not empty wins.
    for (const char* name : {"XDG_RUNTIME_DIR", "XDG_STATE_HOME"})
        if (auto dir = getEnv(name); !dir.empty()) return dir;
    auto home = getEnv("HOME");
    return home.empty() ? std::string() : home + "/.local/state";
}

long processId() { return static_cast<long>(getpid()); }

std::string systemName() {
    utsname u{};
    std::string machine = uname(&u) == 0 ? u.machine : "";
    // Other machine names pass unchanged; if uname fails, the result is just "linux-".
    if (machine == "x86_64") machine = "amd64";
    else if (machine == "aarch64") machine = "arm64";
    return "linux-" + machine;
}

}  // namespace platform
