#pragma once
// The control panel's controller flashing routes: the update's state and start
// ("/api/ctrl/flash") and the connected controllers ("/api/ctrl/ports"). Controller firmware
// uploads are with the other firmware routes.
#include "panel/http.h"

namespace panel {

Reply ctrlFlashRoute(const Request& req);
Reply ctrlPortsRoute(const Request& req);

}  // namespace panel
