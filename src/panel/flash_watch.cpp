/*
 * Takes a flash snapshot per call and tests its State.
 */
#include "panel/flash_watch.h"

#include "firmware/flash_state.h"

namespace panel {

bool displayFlashRunning() { return firmware::flashSnapshot().State == "running"; }

}  // namespace panel
