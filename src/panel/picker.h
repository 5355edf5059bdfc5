#pragma once
// The control panel: local web server, app window and notification-area icon.
#include <string>

#include "app/options.h"

namespace panel {

// Runs the control panel until it should end; returns the process exit status.
// `address`: where to listen (-addr); `noWindow`: do not open a window (-nobrowser, tray
// mode); `trayMode`: started with -tray. From `opts` it uses the sensor document's address
// (-lhm) and file (-file).
int runPicker(const std::string& address, bool noWindow, bool trayMode, const app::options& opts);

}  // namespace panel
