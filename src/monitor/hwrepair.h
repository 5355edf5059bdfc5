#pragma once
// Repairing LibreHardwareMonitor and installing the PawnIO sensor driver.
#include <functional>
#include <string>

#include "util/clock.h"
#include "util/result.h"

namespace monitor {

// Where the reinstall and the driver come from, and what they are checked against. The
// product's own values are the default; tests give their own servers and digests.
struct repairSources {
    std::string lhmUrl;
    std::string lhmSha256;
    std::string pawnPinnedUrl;
    std::string pawnPinnedSha256;
    std::string pawnLatestUrl;
    std::string pawnSigner;  // the signing certificate's subject the latest setup must carry
};
repairSources& repairSourcesSlot();

// The settings file LibreHardwareMonitor reads at start: web server on port 8085, minimised.
extern const char* const lhmConfigText;
// The shipped archive in the program folder.
std::string lhmShippedZip();

// When LibreHardwareMonitor's program is missing, unpacks it again from the shipped archive.
util::Status repairLHM();

// Whether the PawnIO driver is installed. Systems without it read sensors without a driver,
// so there it always counts as installed.
bool pawnIOInstalled();
// The check ensurePawnIO and the reinstall use; replaceable so that tests can play a system
// that lacks the driver.
std::function<bool()>& pawnIOCheck();

// The SHA-256 of a file as 64 lower-case hexadecimal digits, or empty when it cannot be read.
std::string sha256File(const std::string& path);

struct pawnResult {
    bool installedNow = false;  // this call ran the PawnIO setup successfully
    util::Status err;
};

// Installs the PawnIO driver when it is missing; attempts are at least 10 minutes apart.
pawnResult ensurePawnIO();
// Forgets when the last attempt was made (a user's request is not held back).
void pawnForgetAttempt();

// The full reinstall of LibreHardwareMonitor; `progress` gets a short text before each stage.
util::Status reinstallLHM(const std::function<void(const std::string&)>& progress);

// The request file the control panel writes to ask for a reinstall ("lhm.request").
std::string lhmRequestPath();
// Its modification time, or the zero time when it does not exist.
util::SysTime lhmRequestTime();

}  // namespace monitor
