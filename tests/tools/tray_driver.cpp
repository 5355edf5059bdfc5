// Test-only Windows program with two jobs in the tray tests:
//  - "tray_driver <command> [marker]" finds the control panel's hidden icon window by its class
//    (of the process whose program path contains `marker`, when given: several panels may run
//    side by side under one Wine server) and sends it what the shell and the user would: "find" (wait for the window), "click" (left
//    button released on the icon), "open" and "exit" (the menu's commands), "taskbar" (the
//    shell's "TaskbarCreated" broadcast). Prints "ok" or why not; exit status 0 or 1.
//  - started under the name "chrome" it is a recording browser: it appends its arguments, one
//    line, to the file named by ZH_BROWSER_LOG and ends.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <string>

namespace {

constexpr wchar_t trayClass[] = L"ZentrovaHelmsdeckTray";

bool startedAs(const wchar_t* argv0, const wchar_t* name) {
    std::wstring p = argv0;
    auto slash = p.find_last_of(L"\\/");
    std::wstring base = slash == std::wstring::npos ? p : p.substr(slash + 1);
    return _wcsnicmp(base.c_str(), name, std::wcslen(name)) == 0;
}

int recordBrowserStart(int argc, wchar_t** argv) {
    const wchar_t* log = _wgetenv(L"ZH_BROWSER_LOG");
    if (!log) return 1;
    FILE* f = _wfopen(log, L"a, ccs=UTF-8");
    if (!f) return 1;
    std::fwprintf(f, L"chrome");
    for (int i = 1; i < argc; ++i) std::fwprintf(f, L"\t%ls", argv[i]);
    std::fwprintf(f, L"\n");
    std::fclose(f);
    return 0;
}

std::wstring lower(std::wstring s) {
    for (auto& c : s) c = towlower(c);
    return s;
}

bool ownedByProgram(HWND w, const std::wstring& marker) {
    if (marker.empty()) return true;
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!p) return false;
    wchar_t path[MAX_PATH * 4];
    DWORD n = MAX_PATH * 4;
    const bool ok = QueryFullProcessImageNameW(p, 0, path, &n) != 0;
    CloseHandle(p);
    return ok && lower(std::wstring(path, n)).find(lower(marker)) != std::wstring::npos;
}

HWND findTrayWindow(int waitMs, const std::wstring& marker) {
    for (int waited = 0;; waited += 100) {
        for (HWND w = nullptr; (w = FindWindowExW(nullptr, w, trayClass, nullptr)) != nullptr;)
            if (ownedByProgram(w, marker)) return w;
        if (waited >= waitMs) return nullptr;
        Sleep(100);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (startedAs(argv[0], L"chrome")) return recordBrowserStart(argc, argv);
    if (argc < 2) {
        std::puts("usage: tray_driver find|click|open|exit|taskbar");
        return 2;
    }
    const std::wstring cmd = argv[1];
    const std::wstring marker = argc > 2 ? argv[2] : L"";
    HWND w = findTrayWindow(cmd == L"find" ? 60000 : 5000, marker);
    if (!w) {
        std::puts("no icon window");
        return 1;
    }
    if (cmd == L"click") SendMessageW(w, WM_USER + 1, 0, WM_LBUTTONUP);
    else if (cmd == L"open") SendMessageW(w, WM_COMMAND, 1, 0);
    else if (cmd == L"exit") PostMessageW(w, WM_COMMAND, 2, 0);
    else if (cmd == L"taskbar") SendMessageW(w, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    else if (cmd != L"find") {
        std::puts("unknown command");
        return 2;
    }
    std::puts("ok");
    return 0;
}
