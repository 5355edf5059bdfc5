#pragma once
// Lighting requests: which controllers, which mode (acceptable names, best first), colours,
// speed and brightness, carried out over one OpenRGB connection with a report per controller.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace rgb {

struct rgbSetting {
    std::vector<std::string> Devices;  // controller names to change; empty: every controller
    std::vector<std::string> Skip;     // controller names never to change
    std::vector<std::string> Modes;    // acceptable mode names, best first
    std::vector<std::string> Colors;   // "#rrggbb"
    int Speed = 0;                     // percent of the mode's speed range
    int Brightness = 0;                // percent of the mode's brightness range
};

// Held around every change of the lighting (previews and sync), so two changes never
// interleave on the controllers.
std::mutex& rgbMu();

// "#rrggbb" (blanks around it ignored, "#" optional) as the server's colour, red in the lowest
// byte. Anything else fails with "colour %q is not #rrggbb".
util::Result<uint32_t> parseHexColor(std::string_view text);

// `pct` percent (clamped to 0..100) of the way from `lo` to `hi`, whole numbers; `lo` itself
// when the range is empty or reversed.
uint32_t scaleToRange(uint32_t lo, uint32_t hi, int pct);

// Carries out the request on the OpenRGB server; gives the report or the error.
util::Result<std::string> applyProfile(const rgbSetting& s);

// The error text when the server cannot be reached.
inline constexpr const char* orgbUnreachable =
    "OpenRGB server not reachable on 127.0.0.1:6742: start OpenRGB with its SDK server enabled";

}  // namespace rgb
