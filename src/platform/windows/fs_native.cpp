#include "util/fs_native.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <chrono>
#include <memory>
#include <thread>

#include "platform/windows/wide.h"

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

// Whether the token's SID of this kind (its user, or the owner it gives new files) is `sid`.
bool tokenSidIs(HANDLE token, TOKEN_INFORMATION_CLASS kind, PSID sid) {
    DWORD size = 0;
    GetTokenInformation(token, kind, nullptr, 0, &size);
    if (size == 0) return false;
    auto buf = std::make_unique<unsigned char[]>(size);
    if (!GetTokenInformation(token, kind, buf.get(), size, &size)) return false;
    PSID mine = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(buf.get())->User.Sid
                                  : reinterpret_cast<TOKEN_OWNER*>(buf.get())->Owner;
    return EqualSid(sid, mine);
}

// Whether the file belongs to this process's account: its owner is the account itself or the
// owner the account gives the files it creates (for an elevated process, the Administrators).
bool ownedByUs(HANDLE file) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &sd) != ERROR_SUCCESS)
        return false;
    bool same = false;
    HANDLE token = nullptr;
    if (owner && OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        same = tokenSidIs(token, TokenUser, owner) || tokenSidIs(token, TokenOwner, owner);
        CloseHandle(token);
    }
    LocalFree(sd);
    return same;
}

std::chrono::system_clock::time_point sysTime(FILETIME ft) {
    // FILETIME counts 100-nanosecond steps from 1601; the system clock counts from 1970.
    const long long ticks = (static_cast<long long>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime) - 116444736000000000LL;
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(ticks * 100)));
}

}  // namespace

Status createExclusive(const std::string& path, std::string_view data, bool shared, bool flush) {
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
    ok = ok && (!flush || FlushFileBuffers(h));
    std::string writeError = ok ? std::string() : lastError();
    CloseHandle(h);
    if (!ok) {
        DeleteFileW(platform::win::widen(path).c_str());
        return fail("write " + path + ": " + writeError);
    }
    return {};
}

// Not built here: every such write replaces the file whole, as the atomic writer does.
bool overwriteSameSize(const std::string&, std::string_view) { return false; }

Status flushExisting(const std::string& path) {
    // Flushing needs a handle with write access; the reparse flag opens a link itself, which
    // the attribute check then refuses, so nothing is ever reached through one. Readers and a
    // writer renaming a new version over the file go on meanwhile.
    HANDLE h = CreateFileW(platform::win::widen(path).c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail("open " + path + ": " + lastError());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        CloseHandle(h);
        return fail("flush " + path + ": not a regular file");
    }
    const bool ok = FlushFileBuffers(h);
    std::string err = ok ? std::string() : lastError();
    CloseHandle(h);
    if (!ok) return fail("flush " + path + ": " + err);
    return {};
}

Status replaceFile(const std::string& from, const std::string& to) {
    const std::wstring f = platform::win::widen(from), t = platform::win::widen(to);
    // A reader holding the old file open without delete sharing blocks the replace for a
    // moment: try again for about a second. The wait is for another handle to close, so it is
    // real time whatever clock the program's own timing runs on.
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(f.c_str(), t.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
        DWORD err = GetLastError();
        if (attempt >= 50 || (err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION &&
                              err != ERROR_LOCK_VIOLATION)) {
            SetLastError(err);
            return fail("rename " + from + " " + to + ": " + lastError());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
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

bool removeOwnFile(const std::string& path, std::chrono::system_clock::time_point changedBefore) {
    // One handle for the checks and the removal: what is checked is what goes. Without the
    // backup flag a folder does not open; the reparse flag opens a link itself, which the
    // attribute check then refuses.
    HANDLE h = CreateFileW(platform::win::widen(path).c_str(), DELETE | READ_CONTROL | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    bool ok = GetFileInformationByHandle(h, &info) &&
              !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
              info.nNumberOfLinks == 1 && sysTime(info.ftLastWriteTime) < changedBefore && ownedByUs(h);
    if (ok) {
        FILE_DISPOSITION_INFO dispose{TRUE};
        ok = SetFileInformationByHandle(h, FileDispositionInfo, &dispose, sizeof dispose);
    }
    CloseHandle(h);
    return ok;
}

}  // namespace util::native
