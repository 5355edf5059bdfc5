#pragma once
// What the product asks of the operating system, each as one operation with a meaning. Programs
// are named as people know them ("LibreHardwareMonitor"); how the system names their files and
// which of its tools carries out an action is this layer's business. An action the system has
// no equivalent for fails with "<action>: not available on this system".
#include <string>

#include "util/result.h"

namespace platform {

// Whether a process of the program runs (its file name without extension, letter case
// ignored). A check that cannot be made counts as not running.
bool programRunning(const std::string& name);

// Ends every process of the program at once, without asking it to close. Succeeds when none
// runs afterwards, so a program that was not running is no error.
util::Status stopProgram(const std::string& name);

// The signed-in user's entry that starts `command` at sign-in, under `name`: set (replacing an
// entry of that name) or cleared (an entry that is not there counts as cleared).
util::Status setRunAtSignIn(const std::string& name, const std::string& command);
util::Status clearRunAtSignIn(const std::string& name);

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
