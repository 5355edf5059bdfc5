// Windows only, for the tests under Wine: a process lister built under the name "tasklist" that
// answers from the real process list, as Windows' own does. Wine's own prints nothing, so a
// program of ours asking whether a program runs would always hear "no" there. Tests put its
// folder first on PATH.
//
// Understands what the programs of ours ask: /FI "IMAGENAME eq NAME" (the name in any letter
// case), /FO CSV, /NH. Every other option is ignored.
#include <windows.h>
#include <tlhelp32.h>

#include <cwctype>
#include <cstdio>
#include <string>

namespace {

std::wstring lower(std::wstring s) {
    for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
    return s;
}

std::string utf8(const std::wstring& w) {
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::wstring image;
    for (int i = 1; i + 1 < argc; ++i) {
        const std::wstring filter = argv[i + 1];
        const std::wstring prefix = L"imagename eq ";
        if (lower(argv[i]) == L"/fi" && lower(filter).rfind(prefix, 0) == 0) image = lower(filter.substr(prefix.size()));
    }
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "ERROR: cannot list processes (error %lu)\n", GetLastError());
        return 1;
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    int shown = 0;
    for (BOOL more = Process32FirstW(snap, &entry); more; more = Process32NextW(snap, &entry)) {
        if (!image.empty() && lower(entry.szExeFile) != image) continue;
        std::printf("\"%s\",\"%lu\",\"Console\",\"1\",\"0 K\"\n", utf8(entry.szExeFile).c_str(), entry.th32ProcessID);
        ++shown;
    }
    CloseHandle(snap);
    if (shown == 0) std::printf("INFO: No tasks are running which match the specified criteria.\n");
    return 0;
}
