// POSIX: the owner and the group/other write bits decide. The superuser and the current user
// are the trusted owners.
#include "platform/folder_rights.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// Goes by the effective user id, the one the system checks when files are accessed.
bool trustedOwner(uid_t uid) { return uid == 0 || uid == geteuid(); }

std::string errText(int err) {
    std::string s = std::strerror(err);
    if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = char(s[0] - 'A' + 'a');
    return s;
}

}  // namespace

util::Status protectFolder(const std::string& dir) {
    struct stat st {};
    // lstat looks at a link itself, so a link to a folder is refused below as not a folder.
    if (lstat(dir.c_str(), &st) != 0) return util::fail("protect " + dir + ": " + errText(errno));
    if (!S_ISDIR(st.st_mode)) return util::fail("protect " + dir + ": not a folder");
    if (!trustedOwner(st.st_uid)) return util::fail("protect " + dir + ": owned by another user");
    // Takes write access from group and others; only the owner keeps it.
    if (chmod(dir.c_str(), 0755) != 0) return util::fail("protect " + dir + ": " + errText(errno));
    return {};
}

bool writableByOthers(const std::string& path) {
    struct stat st {};
    // What cannot be examined, a missing path included, counts as writable.
    if (lstat(path.c_str(), &st) != 0) return true;
    if (S_ISLNK(st.st_mode)) return true;
    if (!trustedOwner(st.st_uid)) return true;
    // Either bit is enough: mode 0775 gives true, 0755 false.
    return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

}  // namespace platform
