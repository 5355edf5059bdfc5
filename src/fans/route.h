#pragma once
// The control panel's way into fan control: "/api/fans" reads the reported headers with their
// settings, the control loop's last status and the curve sensors, and stores one header's
// setting where the background service picks it up on its next pass.
#include <string>

#include "panel/http.h"

namespace fans {

// The largest part of a write's body that is read.
inline constexpr size_t fanBodyLimit = 65536;

// POST stores one header's setting; every other method reads. `sensorURL` is the sensor
// document's address the panel was started with.
panel::Reply fansRoute(const std::string& sensorURL, const panel::Request& req);

}  // namespace fans
