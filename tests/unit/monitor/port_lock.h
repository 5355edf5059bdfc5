#pragma once
// Tests that need a fixed port (8085 for LibreHardwareMonitor, 6742 for OpenRGB) take turns:
// the holder of the lock owns the port, across test programs running at once.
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
#ifdef _WIN32
        handle_ = CreateMutexA(nullptr, FALSE, ("zh-port-" + std::to_string(port)).c_str());
        if (handle_) WaitForSingleObject(handle_, INFINITE);
#else
        fd_ = ::open(("/tmp/zh-port-" + std::to_string(port) + ".lock").c_str(), O_RDWR | O_CREAT, 0666);
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
#endif
    }
    ~PortLock() {
#ifdef _WIN32
        if (handle_) {
            ReleaseMutex(handle_);
            CloseHandle(handle_);
        }
#else
        if (fd_ >= 0) ::close(fd_);
#endif
    }
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;

private:
#ifdef _WIN32
    HANDLE handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

}  // namespace zhtest
