#pragma once
// Fetching the sensor document from the hardware monitor's web server.
#include <string>

#include "sensors/source.h"
#include "util/result.h"

namespace sensors {

// One GET of `url` within 3 seconds. Status 200 gives the body; another status gives
// "HTTP <code>"; a transport failure gives its own message.
util::Result<std::string> fetch(const std::string& url);

}  // namespace sensors
