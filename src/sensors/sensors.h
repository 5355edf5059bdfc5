#pragma once
// The sensor side of the reader: fetching and flattening the hardware monitor's sensor tree
// and the automatic mapping.
#include "sensors/fetch.h"
#include "sensors/mapping.h"
#include "sensors/overrides.h"
#include "sensors/tree.h"
#include "sensors/value.h"
