// The system actions that have no equivalent here: sign-in entries, elevated scheduled tasks,
// folder rights for every user, driver services and file signatures belong to Windows.
#include "platform/actions.h"

namespace platform {

namespace {

std::unexpected<std::string> notAvailable(const std::string& action) {
    return util::fail(action + ": not available on this system");
}

}  // namespace

util::Status setRunAtSignIn(const std::string&, const std::string&) {
    return notAvailable("run at sign-in");
}

util::Status clearRunAtSignIn(const std::string&) { return notAvailable("run at sign-in"); }

util::Status runTaskElevated(const std::string&) { return notAvailable("elevated task start"); }

util::Status openFolderToAllUsers(const std::string&) {
    return notAvailable("opening a folder to all users");
}

util::Result<bool> driverInstalled(const std::string&) { return notAvailable("driver check"); }

util::Result<FileSignature> fileSignature(const std::string&) {
    return notAvailable("file signature");
}

}  // namespace platform
