#include "util/fs_native.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace util::native {

namespace {

std::string reason(int err) {
    std::string msg = std::strerror(err);
    if (!msg.empty() && msg[0] >= 'A' && msg[0] <= 'Z') msg[0] = char(msg[0] - 'A' + 'a');
    return msg;
}

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

Status createExclusive(const std::string& path, std::string_view data, bool shared, bool flush) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail("open " + path + ": " + reason(errno));
    // The mode is set whole, whatever the process's umask says.
    bool ok = ::fchmod(fd, shared ? 0666 : 0644) == 0 && writeAll(fd, data) && (!flush || ::fsync(fd) == 0);
    int err = errno;
    ::close(fd);
    if (!ok) {
        ::unlink(path.c_str());
        return fail("write " + path + ": " + reason(err));
    }
    return {};
}

bool overwriteSameSize(const std::string& path, std::string_view data) {
    // Non-blocking, so a pipe planted under the name cannot hold the writer.
    int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid() &&
              st.st_size == static_cast<off_t>(data.size());
    for (off_t at = 0; ok && at < st.st_size;) {
        ssize_t n = ::pwrite(fd, data.data() + at, data.size() - size_t(at), at);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        at += ok ? n : 0;
    }
    ::close(fd);
    return ok;
}

Status flushExisting(const std::string& path) {
    // A flush needs no write access: the file is opened for reading, never through a link.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail("open " + path + ": " + reason(errno));
    struct stat st;
    int err = 0;
    if (::fstat(fd, &st) != 0) err = errno;
    else if (!S_ISREG(st.st_mode)) err = EINVAL;
    else if (::fsync(fd) != 0) err = errno;
    ::close(fd);
    if (err == EINVAL) return fail("flush " + path + ": not a regular file");
    if (err != 0) return fail("flush " + path + ": " + reason(err));
    return {};
}

Status replaceFile(const std::string& from, const std::string& to) {
    // Swapping the two names and removing the old file spares the write-out that ext4 starts at
    // once when a name is renamed over an existing file: state files rewritten every few seconds
    // would mostly be replaced again before they reach the disk. Where nothing is there yet, or
    // the file system cannot swap, a plain rename.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
        if (::unlink(from.c_str()) == 0 || errno != EISDIR) return {};
        // A folder stood there, which a rename never replaces: it goes back.
        ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE);
        return fail("rename " + from + " " + to + ": " + reason(EISDIR));
    }
    if (::rename(from.c_str(), to.c_str()) != 0)
        return fail("rename " + from + " " + to + ": " + reason(errno));
    return {};
}

bool isLink(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

void removeEntry(const std::string& path) { ::unlink(path.c_str()); }

bool removeOwnFile(const std::string& path, std::chrono::system_clock::time_point changedBefore) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != ::geteuid()) return false;
    const auto changed = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    if (changed >= changedBefore) return false;
    // Unlinking removes the name, never what a link points to. In the shared folder (sticky)
    // no other account can put something else under the name of a file that is ours.
    return ::unlink(path.c_str()) == 0;
}

}  // namespace util::native
