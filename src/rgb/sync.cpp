#include "rgb/sync.h"

namespace rgb {

// Lighting arrives with its own module; until then there is nothing to follow or keep.
void syncTick() {}
void rgbLoop() {}

}  // namespace rgb
