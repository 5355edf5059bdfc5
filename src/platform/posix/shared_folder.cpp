/*
 * Gives a folder mode 01777: everyone may create files there, but the sticky bit stops ordinary
 * users removing each other's.
 */
#include "platform/shared_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace platform {

util::Status openFolderToUsers(const std::string& dir) {
    if (::chmod(dir.c_str(), 01777) != 0)
        return util::fail("chmod " + dir + ": " + std::string(std::strerror(errno)));
    return {};
}

}  // namespace platform
