#pragma once
// The background picture: carrying out a pending picture command for a display.
#include <functional>
#include <string>

#include "display/channel.h"
#include "display/protocol.h"
#include "display/wp_status.h"

namespace display {

using WpPublish = std::function<void(const WpStatus&)>;
// Carries out a pending picture command of this display; the worker calls it once per pass.
void handleWallpaper(const Channel& ch, const std::string& displayId, const WpPublish& publish,
                     const LogFn& log);

}  // namespace display
