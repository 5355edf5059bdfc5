#include "panel/routes_fans.h"
#include "panel/routes.h"
#include "platform/tray.h"
#include "panel/routes_rgb.h"

namespace panel {

Routes panelRoutes(std::shared_ptr<panelContext> ctx) {
    Routes r;
    r.add("/", pageRoute);
    r.add("/readme", readmeRoute);
    r.add("/logo.svg", logoSvgRoute);
    r.add("/logo.png", logoPngRoute);
    r.add("/fonts/", fontsRoute);
    r.add("/api/ping", [ctx](const Request&) {
        ctx->pings.ping();
        return plainText("ok");
    });
    r.add("/api/state", [ctx](const Request& req) { return stateRoute(*ctx, req); });
    r.add("/api/config", configRoute, layoutLimit);
    // Mounted here as they are built: "/api/wallpaper", "/api/wallpaper/clear",
    // "/api/firmware", "/api/flash", "/api/ctrl/firmware", "/api/firmware/bundled",
    // "/api/ctrl/flash", "/api/ctrl/ports".
    r.add("/api/minimized", [](const Request&) {
        platform::trayNotifyOnce();
        return plainText("ok");
    });
    r.add("/api/board", boardRoute);
    // Mounted here as they are built: "/api/history", "/api/pchistory", "/api/fans" (given
    // ctx->source), "/api/rgb", "/api/rgb/preview", "/api/rgb/sync".
    r.add("/api/rgb", handleRGBState);
    r.add("/api/rgb/preview", handleRGBPreview);
    r.add("/api/rgb/sync", handleRGBSync);
    r.add("/api/fans", [ctx](const Request& req) { return fansRoute(ctx->source, req); }, fanBodyLimit,
          BodyMode::keepFirst);
    r.add("/api/startup", startupRoute);
    r.add("/api/openurl", openURLRoute);
    r.add("/api/lhm/install", lhmInstallRoute);
    r.add("/api/hwstart", [](const Request& req) { return hwStartRoute(req, realProbes()); });
    // Mounted here as they are built: "/api/openrgb/install", "/api/openrgb/start".
    return r;
}

}  // namespace panel
