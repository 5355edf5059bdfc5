#pragma once
// The control panel's way into fan control: "/api/fans" reads the reported headers with their
// settings, the control loop's last status and the curve sensors, and stores one header's
// setting where the background service picks it up on its next pass.
#include <string>

#include "panel/http.h"
#include "sensors/source.h"

namespace panel {

// The largest part of a write's body that is read; the rest is ignored.
inline constexpr size_t fanBodyLimit = 65536;
// The server takes in bodies up to this size for the route, so that a longer body still
// reaches it and has its first part read; a body beyond it is refused.
inline constexpr size_t fanBodyTaken = 32u << 20;

// POST stores one header's setting; every other method reads. `source` is where the
// panel reads the sensor document.
Reply fansRoute(const sensors::Source& source, const Request& req);

}  // namespace panel
