#pragma once
// The control panel: local web server, app window and notification-area icon.
#include <string>

#include "sensors/source.h"

namespace panel {

// Runs the control panel until it should end; returns the process exit status.
// `address`: where to listen (-addr); `noWindow`: do not open a window (-nobrowser, tray
// mode); `trayMode`: started with -tray. `source`: where the sensor document comes from
// (-lhm, -file).
int runPicker(const std::string& address, bool noWindow, bool trayMode, const sensors::Source& source);

}  // namespace panel
