#pragma once
// Installing and starting OpenRGB from the control panel.
#include "panel/http.h"
#include "rgb/openrgb_install.h"

namespace panel {

// /api/openrgb/install: with the service alive it asks the service (which keeps OpenRGB in a
// folder only administrators can change); otherwise it downloads into the user's own folder.
Reply handleOpenRGBInstall(const Request& req);
// /api/openrgb/start: with the service alive, a start request; otherwise OpenRGB is started here.
Reply handleOpenRGBStart(const Request& req);
// The download state /api/rgb shows: this process's own, or the service's.
rgb::orgbInstall openRGBInstallShown();

}  // namespace panel
