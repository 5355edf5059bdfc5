#pragma once
// The start request: any process asks the background agent to start the programs it looks
// after by touching "start.request" in the settings folder.
#include <string>

#include "util/clock.h"
#include "util/result.h"

namespace settings {

// Writes "start.request" (its content is the time of the request; readers use only the file's
// modification time). Creates the settings folder when needed.
util::Status requestStart();
// The modification time of "start.request", or the zero time when it is missing.
util::SysTime requestTime();

// A time as RFC 3339 text in local time with nanoseconds, trailing zeros of the fraction left
// out ("2024-05-01T14:03:59.1234Z", "2024-05-01T14:03:59+02:00").
std::string rfc3339NanoLocal(util::SysTime t);

}  // namespace settings
