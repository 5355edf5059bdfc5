#pragma once
// The chart routes: a display's own chart history ("/api/history") and the PC sensor history
// ("/api/pchistory"), both served from the files the background service writes.
#include "panel/http.h"

namespace panel {

Reply handleHistory(const Request& req);
Reply handlePCHistory(const Request& req);

}  // namespace panel
