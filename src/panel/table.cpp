/*
 * Builds the table that maps each panel path to its handler, with a body limit and body mode where
 * a route needs its own. The server looks a path up here before it reads the body, because the
 * matched entry decides how much is read. Handlers run on the connection's thread, and an
 * exception from one becomes a 500 reply.
 */
#include "panel/routes.h"
#include "panel/routes_ctrl.h"
#include "panel/routes_fans.h"
#include "panel/routes_firmware.h"
#include "panel/routes_history.h"
#include "panel/routes_openrgb.h"
#include "panel/routes_rgb.h"
#include "panel/routes_wallpaper.h"
#include "platform/tray.h"

namespace panel {

Routes panelRoutes(std::shared_ptr<panelContext> ctx) {
    Routes r;
    r.add("/", pageRoute);
    r.add("/readme", readmeRoute);
    r.add("/logo.svg", logoSvgRoute);
    r.add("/logo.png", logoPngRoute);
    r.add("/fonts/", fontsRoute);
    // The lambda holds its own shared_ptr, so the context lives as long as the table does.
    // Connections have separate threads, so handlers using ctx can run at the same time.
    r.add("/api/ping", [ctx](const Request&) {
        ctx->pings.ping();
        return plainText("ok");
    });
    r.add("/api/state", [ctx](const Request& req) { return stateRoute(*ctx, req); });
    r.add("/api/config", configRoute, layoutLimit);
    r.add("/api/wallpaper", handleWallpaper, wallpaperBodyLimit);
    r.add("/api/wallpaper/clear", handleWallpaperClear);
    // An oversized upload is answered with its report, so the rest is read and dropped.
    r.add("/api/firmware", firmwareRoute, displayUploadLimit, BodyMode::keepFirst);
    r.add("/api/flash", flashRoute);
    // The server still drops the connection, without a reply or a call to the handler, when
    // Content-Length is over discardLimit.
    r.add("/api/ctrl/firmware", ctrlFirmwareRoute, ctrlUploadLimit, BodyMode::keepFirst);
    r.add("/api/firmware/bundled", bundledRoute);
    r.add("/api/ctrl/flash", ctrlFlashRoute);
    r.add("/api/ctrl/ports", ctrlPortsRoute);
    r.add("/api/minimized", [](const Request&) {
        platform::trayNotifyOnce();
        return plainText("ok");
    });
    r.add("/api/board", boardRoute);
    r.add("/api/history", handleHistory);
    r.add("/api/pchistory", handlePCHistory);
    r.add("/api/rgb", handleRGBState);
    r.add("/api/rgb/preview", handleRGBPreview);
    r.add("/api/rgb/sync", handleRGBSync);
    r.add("/api/fans", [ctx](const Request& req) { return fansRoute(ctx->source, req); }, fanBodyLimit,
          BodyMode::keepFirst);
    r.add("/api/startup", startupRoute);
    r.add("/api/openurl", openURLRoute);
    r.add("/api/lhm/install", lhmInstallRoute);
    r.add("/api/hwstart", [](const Request& req) { return hwStartRoute(req, realProbes()); });
    r.add("/api/openrgb/install", handleOpenRGBInstall);
    r.add("/api/openrgb/start", handleOpenRGBStart);
    return r;
}

}  // namespace panel
