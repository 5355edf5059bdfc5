#include "panel/flash_watch.h"

namespace panel {

// This build does not flash displays yet, so no flash can be running.
bool displayFlashRunning() { return false; }

}  // namespace panel
