#pragma once
// "flash.lock": a firmware update holds a display's port. The reader keeps away from that
// port while the lock is fresh; a lock older than 10 minutes is left over from a run that
// died and is ignored.
#include <string>

namespace display {

std::string flashLockPath();
// The lock holds this port: it is fresh and names the port (ignoring letter case), or names
// no port ("" or "flash"), which holds every port.
bool flashLockActive(const std::string& port);
// A fresh lock exists, whatever it names.
bool flashLockActiveAny();

}  // namespace display
