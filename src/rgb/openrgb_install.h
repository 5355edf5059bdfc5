#pragma once
// Finding and starting the OpenRGB server.
#include <string>

#include "util/result.h"

namespace rgb {

// The full path of OpenRGB.exe, or empty when OpenRGB is not installed.
std::string findOpenRGBExe();
// Starts OpenRGB as a hidden SDK server.
util::Status startOpenRGBServer();

}  // namespace rgb
