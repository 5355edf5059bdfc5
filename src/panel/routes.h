#pragma once
// The control panel's route table and the handlers of its core routes: the page, read-me,
// logos and fonts, keep-alive pings, the state the page polls, tile layouts, board choices,
// run at startup, outside links, and asking the background service to start or reinstall
// LibreHardwareMonitor.
#include <functional>
#include <memory>
#include <string>

#include "panel/http.h"
#include "panel/lifetime.h"
#include "sensors/source.h"
#include "util/result.h"

namespace panel {

// What the routes of one control panel run share.
struct panelContext {
    pingState pings;
    sensors::Source source;  // where the sensor document comes from
};

// Every route of the panel, in the order of its route table.
Routes panelRoutes(std::shared_ptr<panelContext> ctx);

// Static content.
Reply pageRoute(const Request& req);
Reply readmeRoute(const Request& req);
Reply logoSvgRoute(const Request& req);
Reply logoPngRoute(const Request& req);
Reply fontsRoute(const Request& req);

// Core API.
Reply stateRoute(const panelContext& ctx, const Request& req);
Reply configRoute(const Request& req);
Reply boardRoute(const Request& req);
Reply startupRoute(const Request& req);
Reply openURLRoute(const Request& req);

// The hardware monitor's port and process as the start routes see them; replaceable in tests.
struct hwProbes {
    std::function<bool(const std::string& address)> portOpen;
    std::function<bool(const std::string& program)> programRunning;
};
hwProbes realProbes();

Reply lhmInstallRoute(const Request& req);
Reply hwStartRoute(const Request& req, const hwProbes& probes);

// The largest tile layout document "/api/config" reads.
inline constexpr size_t layoutLimit = 65536;

}  // namespace panel
