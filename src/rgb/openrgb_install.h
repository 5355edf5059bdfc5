#pragma once
// Finding, installing and starting the OpenRGB server.
#include <string>

#include "util/result.h"

namespace rgb {

// The one OpenRGB download this process may run: "state" ("idle", "working", "done",
// "error") and "msg".
struct orgbInstall {
    std::string State = "idle";
    std::string Msg;
};

// The program as the system's process list knows it.
inline constexpr const char* orgbProgram = "OpenRGB";

// The full path of OpenRGB's program file, or empty when OpenRGB is not installed.
std::string findOpenRGBExe();
// Starts OpenRGB as a hidden SDK server.
util::Status startOpenRGBServer();
// The current download state.
orgbInstall orgbStatus();
// Starts OpenRGB again when it is installed but its SDK server stopped answering; called
// every 5 seconds by the lighting loop.
void keepOpenRGBServer();

}  // namespace rgb
