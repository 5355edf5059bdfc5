#pragma once
// Tests that need a fixed port (8085 for LibreHardwareMonitor, 6742 for OpenRGB) take turns:
// the holder of the turn owns the port, across test programs running at once on this machine,
// the Windows test programs under Wine included.
//
// The turn is the lock file /tmp/zh-port-<port>.lock, held two ways at once (as
// tests/tools/port_turn.py holds it for the Python tests): with flock, and with a record lock
// over the whole file, which is the one a program under Wine can share (Wine holds a Windows
// program's file lock as a record lock on the host file). A Windows program takes a named
// mutex first, for its turn among the programs of one Windows system, then, under Wine, the
// lock on the host file.
#include <cerrno>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace zhtest {

class PortLock {
public:
    explicit PortLock(int port) {
        const std::string name = "zh-port-" + std::to_string(port);
#ifdef _WIN32
        mutex_ = CreateMutexA(nullptr, FALSE, name.c_str());
        if (mutex_) WaitForSingleObject(mutex_, INFINITE);
        if (underWine()) {
            file_ = CreateFileA(("Z:\\tmp\\" + name + ".lock").c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file_ == INVALID_HANDLE_VALUE) file_ = nullptr;
            OVERLAPPED whole{};
            if (file_ && !LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
                CloseHandle(file_);
                file_ = nullptr;
            }
        }
#else
        fd_ = ::open(("/tmp/" + name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0) return;
        ::flock(fd_, LOCK_EX);
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        // An open file description's own lock: held per opening, like flock, and it excludes the
        // record locks Wine takes.
        while (::fcntl(fd_, F_OFD_SETLKW, &whole) != 0 && errno == EINTR) {
        }
#endif
    }
    ~PortLock() {
#ifdef _WIN32
        if (file_) CloseHandle(file_);
        if (mutex_) {
            ReleaseMutex(mutex_);
            CloseHandle(mutex_);
        }
#else
        if (fd_ >= 0) ::close(fd_);
#endif
    }
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;

private:
#ifdef _WIN32
    static bool underWine() {
        HMODULE ntdll = GetModuleHandleA("ntdll.dll");
        return ntdll && GetProcAddress(ntdll, "wine_get_version");
    }
    HANDLE mutex_ = nullptr;
    HANDLE file_ = nullptr;
#else
    int fd_ = -1;
#endif
};

}  // namespace zhtest
