// The system actions that have no equivalent here: elevated scheduled tasks, folder rights for
// every user, driver services and file signatures belong to Windows. Sign-in entries are
// autostart.cpp, the service manager systemd.cpp.
#include "platform/actions.h"

namespace platform {

namespace {

std::unexpected<std::string> notAvailable(const std::string& action) {
    return util::fail(action + ": not available on this system");
}

}  // namespace

util::Status runTaskElevated(const std::string&) { return notAvailable("elevated task start"); }

util::Status openFolderToAllUsers(const std::string&) {
    return notAvailable("opening a folder to all users");
}

util::Result<bool> driverInstalled(const std::string&) { return notAvailable("driver check"); }

util::Result<FileSignature> fileSignature(const std::string&) {
    return notAvailable("file signature");
}

}  // namespace platform
