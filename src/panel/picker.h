#pragma once
// The control panel: local web server, app window and notification-area icon.
#include <string>

#include "app/options.h"

namespace panel {

// Runs the control panel until it should end; returns the process exit status.
// `noWindow`: do not open a window (-nobrowser, tray mode); `trayMode`: started with -tray.
int runPicker(const std::string& address, bool noWindow, bool trayMode, const app::options& opts);

}  // namespace panel
