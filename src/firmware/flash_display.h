#pragma once
// Writing display firmware with esptool: choosing the display, claiming its port from the
// reader with "flash.lock", running the tool and following its progress in the display flash
// state.
#include <chrono>
#include <string>
#include <vector>

#include "display/registry.h"
#include "util/result.h"

namespace firmware {

struct flashTargetInfo {
    std::string port;
    display::DispStatus disp;
};

// The display to update and its port. `displayId` may be empty when only one is connected.
util::Result<flashTargetInfo> flashTarget(const std::string& displayId);

// esptool's command line for writing `file` from flash address 0 on `port`.
std::vector<std::string> esptoolArgs(const std::string& port, const std::string& file);

// How long esptool may run before it is ended (a 16 MB image takes a few minutes).
std::chrono::milliseconds& esptoolLimit();

// One whole update; reports only through the display flash state.
void runFlash(const std::string& displayId);

// Starts `runFlash` in the background unless an update runs; false when one does.
bool startFlash(const std::string& displayId);

}  // namespace firmware
