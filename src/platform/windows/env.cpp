#include "platform/env.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/windows/wide.h"

namespace platform {

using win::narrow;
using win::widen;

// The arguments come from the wide command line: the narrow argv of the C runtime is in the
// system's ANSI code page and loses every character outside it.
std::vector<std::string> programArgs(int argc, char** argv) {
    int n = 0;
    wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &n);
    if (!wargv) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> args;
    for (int i = 0; i < n; ++i) args.push_back(narrow(wargv[i]));
    LocalFree(wargv);
    return args;
}

// The process environment block itself (not the C runtime's copy), so changes made with
// setEnv are seen here and by every program started later.
std::string getEnv(const std::string& name) {
    std::wstring wname = widen(name);
    std::wstring value(256, L'\0');
    for (;;) {
        DWORD n = GetEnvironmentVariableW(wname.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) return {};
        if (n < value.size()) {
            value.resize(n);
            return narrow(value);
        }
        value.resize(n);
    }
}

void setEnv(const std::string& name, const std::string& value) {
    std::wstring wvalue = widen(value);
    SetEnvironmentVariableW(widen(name).c_str(), value.empty() ? nullptr : wvalue.c_str());
}

std::string programPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            return narrow(path);
        }
        path.resize(path.size() * 2);
    }
}

std::string programDir() {
    std::string p = programPath();
    auto cut = p.find_last_of("\\/");
    if (cut == std::string::npos) return ".";
    // Keep the separator of a drive root ("C:\").
    if (cut == 2 && p[1] == ':') return p.substr(0, 3);
    return p.substr(0, cut);
}

std::string userStateDir() { return getEnv("LOCALAPPDATA"); }

std::string tempDir() {
    wchar_t buf[MAX_PATH + 2];
    DWORD n = GetTempPathW(MAX_PATH + 2, buf);
    std::wstring dir = n ? std::wstring(buf, n) : std::wstring(L"C:\\Windows\\Temp");
    // No trailing separator, except after a drive ("C:\").
    while (dir.size() > 3 && (dir.back() == L'\\' || dir.back() == L'/')) dir.pop_back();
    return narrow(dir);
}

long processId() { return static_cast<long>(GetCurrentProcessId()); }

// The program is built for x86-64 only.
std::string systemName() { return "windows-amd64"; }

}  // namespace platform
