#pragma once
// Finding, installing and starting the OpenRGB server.
//
// The background service runs with the highest rights, so it downloads OpenRGB only into a
// folder of the settings folder whose rights it protects, and starts it only from a folder and
// file that other users cannot change, never from users' profile folders. Without the service,
// the control panel downloads into the signed-in user's own folder and starts OpenRGB itself.
#include <string>

#include "util/clock.h"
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
inline constexpr const char* orgbAddress = "127.0.0.1:6742";

// Who starts or installs OpenRGB.
enum class orgbStarter { service, user };

// Where OpenRGB comes from. The product's own values are the default; tests give their own.
struct orgbSources {
    std::string releaseApi;      // the release API's "latest" address
    std::string fallbackUrl;     // the fixed archive
    std::string fallbackSha256;  // what the fixed archive must hash to
};
orgbSources& orgbSourcesSlot();

// The settings folder's protected "OpenRGB" folder, where the service unpacks its download.
std::string orgbUserDir();
// The signed-in user's own OpenRGB folder, where the control panel unpacks without the service.
std::string orgbOwnDir();

// The full path of OpenRGB's program file, or empty when OpenRGB is not installed.
std::string findOpenRGBExe();
// The program `who` may start: the first found in the places it starts from, refused when
// others could change it. Empty when there is none.
util::Result<std::string> openRGBToStart(orgbStarter who);

// Starts OpenRGB as a hidden SDK server.
util::Status startOpenRGBServer(orgbStarter who);
// The current download state of this process.
orgbInstall orgbStatus();
// Starts a download on a task of its own; false when one is already running.
bool startOpenRGBInstall(orgbStarter who);
// The download itself, for `who`.
util::Status installOpenRGB(orgbStarter who);
util::Status installOpenRGBUser();
// The download address of the newest portable Windows build.
util::Result<std::string> orgbAsset();
// Starts OpenRGB again when it is installed but its SDK server stopped answering; called
// every 5 seconds by the lighting loop of the service.
void keepOpenRGBServer();

// The request file with which the control panel asks the service to download OpenRGB.
std::string openrgbRequestPath();
util::SysTime openrgbRequestTime();

}  // namespace rgb
