#pragma once
// The display's own chart history, fetched by its worker.
#include <string>

#include "display/channel.h"
#include "display/protocol.h"

namespace history {

// One step of the chart history download; the worker calls it once per pass.
void histService(const display::Channel& ch, const display::LogFn& log);
// Stores the display's history when it changed; the worker calls it once per pass.
void histSave(const std::string& displayId);

}  // namespace history
