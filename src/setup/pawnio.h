#pragma once
// The PawnIO sensor driver, which LibreHardwareMonitor needs for many motherboard sensors and
// for the fan headers: finding it, and installing it from its official setup program once that
// program is proven genuine.
#include <functional>
#include <string>

#include "setup/run.h"
#include "util/result.h"

namespace setup {

// Whether PawnIO is present: its driver service answers, a "PawnIO" folder or file lies in
// ProgramFiles or ProgramFiles(x86), or an uninstall entry names it. Always where PawnIO does
// not exist (the sensors are read without it there), as the background service sees it.
bool pawnIOInstalled();

// The SHA-256 of a file's contents as 64 lower-case hexadecimal digits; empty when it cannot
// be read.
std::string fileSHA256(const std::string& path);

// Whether the file carries a valid signature of PawnIO's publisher (the exact subject).
bool signedByPawnIO(const std::string& path);

// Installs PawnIO unless present: the pinned release when its digest matches, else the latest
// release when it is signed by PawnIO's publisher; run silently.
util::Status installPawnIO();

// What a run of PawnIO's setup came to: exit codes 3010 and 1641 (restart required or started)
// are success without a further test, 0 is success when `installed` now holds.
util::Status pawnSetupOutcome(const runResult& r, const std::function<bool()>& installed);

}  // namespace setup
