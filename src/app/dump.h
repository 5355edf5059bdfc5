#pragma once
// The sensor dump: every reading in tree order, then the automatic mapping.
#include <string>

namespace app {

// Reads the sensor document from `file`, or fetches it from `url` when `file` is empty, and
// prints the dump on standard output. Returns the exit status (0, or 1 with the message).
int runDump(const std::string& file, const std::string& url);

}  // namespace app
