#include "platform/console.h"

#include <windows.h>

#include <mutex>

#include "platform/windows/wide.h"

namespace platform {

namespace {

std::mutex writeMu;

// A console gets the text as UTF-16, whatever its code page; a pipe or file gets the UTF-8
// bytes unchanged (the same bytes as on every other target).
void writeHandle(DWORD which, std::string_view text) {
    HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE || text.empty()) return;
    std::lock_guard lock(writeMu);
    DWORD mode = 0;
    if (GetConsoleMode(h, &mode)) {
        std::wstring w = win::widen(text);
        const wchar_t* p = w.data();
        size_t left = w.size();
        while (left > 0) {
            DWORD done = 0;
            DWORD chunk = static_cast<DWORD>(left > 16384 ? 16384 : left);
            if (!WriteConsoleW(h, p, chunk, &done, nullptr) || done == 0) return;
            p += done;
            left -= done;
        }
        return;
    }
    while (!text.empty()) {
        DWORD done = 0;
        DWORD chunk = static_cast<DWORD>(text.size() > (1u << 20) ? (1u << 20) : text.size());
        if (!WriteFile(h, text.data(), chunk, &done, nullptr) || done == 0) return;
        text.remove_prefix(done);
    }
}

}  // namespace

void writeStdout(std::string_view text) { writeHandle(STD_OUTPUT_HANDLE, text); }
void writeStderr(std::string_view text) { writeHandle(STD_ERROR_HANDLE, text); }

void initConsole() {
    // Text that other code prints through the C runtime reaches the console as UTF-8 too.
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
}

}  // namespace platform
