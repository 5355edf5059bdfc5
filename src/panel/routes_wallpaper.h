#pragma once
// The background picture routes: "/api/wallpaper" takes a JPEG for a display and
// "/api/wallpaper/clear" asks for its picture to be removed; the background service's worker
// of that display carries both out.
#include "display/wp_transfer.h"
#include "panel/http.h"

namespace panel {

// One byte more than a display stores, so a picture just too large is read and refused.
inline constexpr size_t wallpaperBodyLimit = display::wpMaxSize + 1;

Reply handleWallpaper(const Request& req);
Reply handleWallpaperClear(const Request& req);

}  // namespace panel
