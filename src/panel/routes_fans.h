#pragma once
// The control panel's way into fan control: "/api/fans" reads the reported headers with their
// settings, the control loop's last status and the curve sensors, and stores one header's
// setting where the background service picks it up on its next pass.
#include <string>

#include "panel/http.h"
#include "sensors/source.h"

namespace panel {

// The largest part of a write's body that is read; the server drops the rest unread
// (BodyMode::keepFirst).
inline constexpr size_t fanBodyLimit = 65536;

// POST stores one header's setting; every other method reads. `source` is where the
// panel reads the sensor document.
Reply fansRoute(const sensors::Source& source, const Request& req);

}  // namespace panel
