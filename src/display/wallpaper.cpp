#include "display/wallpaper.h"

namespace display {

// Picture transfer arrives with its own module; the worker already calls it at its place.
void handleWallpaper(const Channel&, const std::string&, const WpPublish&, const LogFn&) {}

}  // namespace display
