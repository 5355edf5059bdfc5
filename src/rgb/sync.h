#pragma once
// The PC's lighting following the LED effect chosen on the display, and the lighting loop
// that keeps the OpenRGB server alive.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "display/registry.h"
#include "rgb/profiles.h"
#include "rgb/sync_files.h"

namespace rgb {

// A colour text read as red, green and blue; `ok` when it was exactly six hexadecimal digits
// (blanks around it and one leading "#" allowed).
struct hexColor {
    int R = 0, G = 0, B = 0;
    bool ok = false;
};
hexColor hexOf(std::string_view text);

// The lighting request that mirrors a display's LED settings ("eff", "col").
struct syncRequest {
    rgbSetting Setting;
    std::string Label;  // how the status names the effect ("solid #ff0000", "aurora", ...)
    bool ok = false;    // false: the effect has no PC counterpart
};
syncRequest syncTarget(const std::map<std::string, std::string>& settings);

// The display the lighting follows: the chosen master when it offers LED sync, else the first
// display (by port) that does; none when no display offers it.
const display::DispStatus* syncMaster(const syncCfg& cfg, const std::vector<display::DispStatus>& displays);

// One step of lighting sync, run by the reader loop once per tick. Returns at once: the slow
// apply runs as a task of its own.
void syncTick();

// Starts the apply task; a new thread unless a test runs it another way.
using syncTaskRunner = std::function<void(std::function<void()> task)>;
syncTaskRunner& syncRunner();
// Forgets what was applied and attempted (tests start each case fresh).
void resetSyncState();

// Keeps the OpenRGB server alive for lighting; runs for ever on its own thread.
void rgbLoop();

}  // namespace rgb
