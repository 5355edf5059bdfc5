#include "rgb/openrgb_install.h"

namespace rgb {

// Not built yet: OpenRGB is never found, so nobody tries to start it.
std::string findOpenRGBExe() { return {}; }

util::Status startOpenRGBServer() { return util::fail("not available yet"); }

orgbInstall orgbStatus() { return {}; }

void keepOpenRGBServer() {}

}  // namespace rgb
