#include "util/fs_native.h"

#include <windows.h>
#include <sddl.h>

#include "platform/windows/wide.h"
#include "util/clock.h"

namespace util::native {

namespace {

std::string lastError() {
    std::string msg = platform::win::errorText(GetLastError());
    if (!msg.empty() && msg[0] >= 'A' && msg[0] <= 'Z') msg[0] = char(msg[0] - 'A' + 'a');
    while (!msg.empty() && (msg.back() == '.' || msg.back() == ' ')) msg.pop_back();
    return msg;
}

// Files both sides write: the built-in Users group may change and replace them, beside what
// the folder hands down (the service, administrators, the file's creator).
constexpr const wchar_t* usersMayChange = L"D:(A;;0x1301bf;;;BU)";

}  // namespace

Status createExclusive(const std::string& path, std::string_view data, bool shared) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, FALSE};
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (shared) {
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(usersMayChange, SDDL_REVISION_1, &sd,
                                                                  nullptr))
            return fail("open " + path + ": " + lastError());
        sa.lpSecurityDescriptor = sd;
    }
    // CREATE_NEW fails on anything already there; the reparse flag keeps a planted junction or
    // link from being followed in any case.
    HANDLE h = CreateFileW(platform::win::widen(path).c_str(), GENERIC_WRITE, 0, shared ? &sa : nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    std::string openError = h == INVALID_HANDLE_VALUE ? lastError() : std::string();
    if (sd) LocalFree(sd);
    if (h == INVALID_HANDLE_VALUE) return fail("open " + path + ": " + openError);
    bool ok = true;
    while (ok && !data.empty()) {
        DWORD chunk = data.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(data.size());
        DWORD written = 0;
        ok = WriteFile(h, data.data(), chunk, &written, nullptr) && written > 0;
        data.remove_prefix(written);
    }
    ok = ok && FlushFileBuffers(h);
    std::string writeError = ok ? std::string() : lastError();
    CloseHandle(h);
    if (!ok) {
        DeleteFileW(platform::win::widen(path).c_str());
        return fail("write " + path + ": " + writeError);
    }
    return {};
}

Status replaceFile(const std::string& from, const std::string& to) {
    const std::wstring f = platform::win::widen(from), t = platform::win::widen(to);
    // A reader holding the old file open without delete sharing blocks the replace for a
    // moment: try again for about a second.
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(f.c_str(), t.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
        DWORD err = GetLastError();
        if (attempt >= 50 || (err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION &&
                              err != ERROR_LOCK_VIOLATION)) {
            SetLastError(err);
            return fail("rename " + from + " " + to + ": " + lastError());
        }
        util::sleepFor(util::Millis(20));
    }
}

bool isLink(const std::string& path) {
    DWORD attrs = GetFileAttributesW(platform::win::widen(path).c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT);
}

void removeEntry(const std::string& path) {
    const std::wstring w = platform::win::widen(path);
    if (!DeleteFileW(w.c_str())) RemoveDirectoryW(w.c_str());  // a junction is a folder entry
}

}  // namespace util::native
