#pragma once
// Tile layouts, their evaluation and the tile lines sent to the display.
#include "tiles/config.h"
#include "tiles/lines.h"
