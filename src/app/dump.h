#pragma once
// The sensor dump: every reading in tree order, then the automatic mapping.
#include "sensors/source.h"

namespace app {

// Reads the sensor document from `source` and prints the dump on standard output. Returns the
// exit status (0, or 1 with the message).
int runDump(const sensors::Source& source);

}  // namespace app
