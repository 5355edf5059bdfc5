/*
 * Finds browsers by probing fixed install paths and starts programs with a visible window through
 * CreateProcessW. An address for the default browser goes through rundll32's URL handler, either
 * hidden through startDetached or by way of startBrowser. No path here waits for the started
 * program to end.
 */
#include "platform/browser.h"

#include <windows.h>

#include "platform/env.h"
#include "platform/process.h"
#include "platform/windows/cmdline.h"
#include "platform/windows/wide.h"
#include "util/format.h"
#include "util/fs.h"

namespace platform {

std::vector<std::string> appBrowsers() {
    // Edge first (every Windows has it), then Chrome, in their usual install folders.
    static const struct {
        const char* folderVar;
        const char* path;
    } candidates[] = {
        {"ProgramFiles(x86)", "Microsoft\\Edge\\Application\\msedge.exe"},
        {"ProgramFiles", "Microsoft\\Edge\\Application\\msedge.exe"},
        {"ProgramFiles", "Google\\Chrome\\Application\\chrome.exe"},
        {"ProgramFiles(x86)", "Google\\Chrome\\Application\\chrome.exe"},
        {"LOCALAPPDATA", "Google\\Chrome\\Application\\chrome.exe"},
    };
    std::vector<std::string> found;
    // An unset variable skips its candidate, and the order of the table is the order of preference
    // in the result.
    for (const auto& c : candidates) {
        std::string folder = getEnv(c.folderVar);
        if (folder.empty()) continue;
        std::string path = util::joinPath(folder, c.path);
        if (util::fileExists(path)) found.push_back(path);
    }
    return found;
}

// The browser is the one program started with a visible window.
util::Status startBrowser(const std::string& program, const std::vector<std::string>& args) {
    std::wstring exe = win::widen(program);
    // CreateProcessW may write into the command line, so it needs this mutable buffer and not a
    // constant string.
    std::wstring line = win::widen(win::commandLine(program, args));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &si, &pi))
        return util::fail("exec: " + util::quote(program) + ": " + win::errorText(GetLastError()));
    // Closing the handles does not end the browser; keeping them would leak two per start.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return {};
}

void openDefault(const std::string& address, bool hidden) {
    if (hidden) {
        (void)startDetached("rundll32", {"url.dll,FileProtocolHandler", address});
        return;
    }
    // startBrowser hands CreateProcessW an explicit program file, which is not looked up on PATH,
    // hence the full path when SystemRoot is set.
    std::string dir = getEnv("SystemRoot");
    std::string rundll = dir.empty() ? std::string("rundll32.exe")
                                     : util::joinPath(dir, "System32\\rundll32.exe");
    // If the visible start fails, the address still gets a second try through the hidden runner.
    if (!startBrowser(rundll, {"url.dll,FileProtocolHandler", address}))
        (void)startDetached("rundll32", {"url.dll,FileProtocolHandler", address});
}

}  // namespace platform
