#pragma once
// The control panel's lighting routes: the lighting state ("/api/rgb"), manual changes
// ("/api/rgb/preview") and the sync configuration ("/api/rgb/sync").
#include <vector>

#include "display/registry.h"
#include "panel/http.h"
#include "rgb/sync_files.h"
#include "util/json.h"

namespace panel {

// The display the sync follows, as the lighting tab shows it, from the displays of
// "status.json".
nlohmann::json rgbMasterInfo(const rgb::syncCfg& cfg, const std::vector<display::DispStatus>& displays);

Reply handleRGBState(const Request& req);
Reply handleRGBPreview(const Request& req);
Reply handleRGBSync(const Request& req);

// The reply of "/api/rgb" when the server cannot be reached.
inline constexpr const char* orgbUnreachableState =
    "OpenRGB server not reachable on 127.0.0.1:6742. Start OpenRGB with its SDK server enabled.";
// The reply of "/api/rgb/preview" while sync is on.
inline constexpr const char* syncOnText =
    "Thermavix Sync is on: the PC lighting follows the display. Turn sync off to set it by hand.";

}  // namespace panel
