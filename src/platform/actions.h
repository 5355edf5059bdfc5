#pragma once
// What the product asks of the operating system, each as one operation with a meaning. Programs
// are named as people know them ("LibreHardwareMonitor"); how the system names their files and
// which of its tools carries out an action is this layer's business. An action the system has
// no equivalent for fails with "<action>: not available on this system".
#include <string>
#include <utility>
#include <vector>

#include "util/result.h"

namespace platform {

// Whether a process of the program runs (its file name without extension, letter case
// ignored). A check that cannot be made counts as not running.
bool programRunning(const std::string& name);

// Ends every process of the program at once, without asking it to close. Succeeds when none
// runs afterwards, so a program that was not running is no error.
util::Status stopProgram(const std::string& name);

// What a sign-in entry starts: a program, its arguments, and variables set for it (name and
// value; a sign-in entry that cannot carry variables refuses them).
struct SignInCommand {
    std::string program;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
};

// The signed-in user's entry that starts `command` at sign-in, under `name`: set (replacing an
// entry of that name) or cleared (an entry that is not there counts as cleared).
util::Status setRunAtSignIn(const std::string& name, const SignInCommand& command);
util::Status clearRunAtSignIn(const std::string& name);

// The background service as the system's service manager keeps it, named as people know it
// ("Zentrova Helmsdeck").
//
// Whether a service manager starts and stops the service here: false where the program's own
// means do (a scheduled task starts it at every sign-in, and its start gate reads the
// run-at-sign-in switch); an error, saying why, where the system's service manager does not
// answer (not installed, or the machine was not started by it: a container, a chroot) or does
// not know the service (the program runs from where it was built).
util::Result<bool> serviceManaged(const std::string& service);
// On: the service starts with the system from now on, and now. Off: it no longer starts with
// the system, and stops now. The system may ask the user's permission first.
util::Status setServiceAutoStart(const std::string& service, bool on);
// Whether the service starts with the system.
util::Result<bool> serviceAutoStart(const std::string& service);
// Starts the service now unless it runs (the system may ask the user's permission first).
util::Status startService(const std::string& service);

// Asks the system to run the scheduled task `task` with administrator rights, which shows the
// user a permission prompt; returns once the task has been asked to run. A refused prompt
// fails with the system's words.
util::Status runTaskElevated(const std::string& task);

// Gives every local user the right to change the folder and everything in it, now and what is
// created in it later.
util::Status openFolderToAllUsers(const std::string& dir);

// Whether a driver service of that name is installed (running or not).
util::Result<bool> driverInstalled(const std::string& service);

// A file's signature as the system judges it.
struct FileSignature {
    std::string status;  // "Valid", "NotSigned", "HashMismatch", "NotTrusted", ...
    std::string signer;  // the signing certificate's subject ("CN=..., O=..."); empty if none
};
util::Result<FileSignature> fileSignature(const std::string& path);

}  // namespace platform
