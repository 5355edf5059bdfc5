// Scheduled tasks and the list of installed programs belong to Windows: the installer's helper
// has nothing to register or clean here.
#include "platform/installer_actions.h"

namespace platform {

namespace {

ActionOutcome notAvailable(const std::string& action) {
    return {util::fail(action + ": not available on this system"), {}};
}

}  // namespace

ActionOutcome deleteScheduledTask(const std::string&) { return notAvailable("scheduled tasks"); }

ActionOutcome registerScheduledTask(const std::string&, const std::string&) { return notAvailable("scheduled tasks"); }

ActionOutcome registerSignInTask(const std::string&, const std::string&) { return notAvailable("scheduled tasks"); }

ActionOutcome runScheduledTask(const std::string&) { return notAvailable("scheduled tasks"); }

ActionOutcome deleteUninstallEntry(const std::string&) { return notAvailable("the list of installed programs"); }

bool uninstallEntryMentions(const std::string&) { return false; }

}  // namespace platform
