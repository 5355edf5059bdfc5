#pragma once
// The system actions of the installer's helper: its scheduled tasks and the machine's list of
// installed programs. Each says how it went the way the installer's log shows it.
#include <string>

#include "util/result.h"

namespace platform {

struct ActionOutcome {
    // Why it failed: "exit status 1", "timed out after 30s", why the system's tool did not
    // start, or "<action>: not available on this system".
    util::Status status;
    // The first line the system answered with; empty when it said nothing.
    std::string said;
    bool ok() const { return status.has_value(); }
};

// Scheduled tasks, by their full name ("Zentrova Helmsdeck\\Reader"). Registering replaces a
// task of the same name.
ActionOutcome deleteScheduledTask(const std::string& task);
// Registers the task that `documentFile` describes (the system's task document).
ActionOutcome registerScheduledTask(const std::string& task, const std::string& documentFile);
// Registers a task that starts `program` at every sign-in, as the system account with the
// highest rights.
ActionOutcome registerSignInTask(const std::string& task, const std::string& program);
// Starts the task now.
ActionOutcome runScheduledTask(const std::string& task);

// The machine's list of installed programs: removes the entry under `key`.
ActionOutcome deleteUninstallEntry(const std::string& key);
// Whether an entry of the list mentions `text` (a check that cannot be made counts as no).
bool uninstallEntryMentions(const std::string& text);

}  // namespace platform
