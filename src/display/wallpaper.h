#pragma once
// The background picture: the picture and command files the control panel leaves for a
// display, the display they are meant for, and carrying a pending command out.
#include <functional>
#include <string>
#include <string_view>

#include "display/channel.h"
#include "display/protocol.h"
#include "display/registry.h"
#include "display/wp_status.h"
#include "util/result.h"

namespace display {

// "wallpaper-" + display key + ".jpg": the picture to send.
std::string wpPicturePath(const std::string& displayId);
// "wallpaper-" + display key + ".cmd": the pending command, "send" or "clear".
std::string wpCommandPath(const std::string& displayId);

// The connected display a picture request is for: the one with this id, or the only one when
// no id is given; its model must be known.
util::Result<DispStatus> wpTarget(const std::string& displayId);
// Stores the picture and the command to send it; the error is the picture file's.
util::Status queuePicture(const std::string& displayId, std::string_view picture);
// Stores the command to remove the display's picture.
util::Status queueClear(const std::string& displayId);

using WpPublish = std::function<void(const WpStatus&)>;
// Carries out a pending picture command of this display; the worker calls it once per pass.
void handleWallpaper(const Channel& ch, const std::string& displayId, const WpPublish& publish,
                     const LogFn& log);

}  // namespace display
