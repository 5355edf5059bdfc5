#pragma once
// The control panel's firmware routes: display firmware uploads ("/api/firmware"), display
// flashing ("/api/flash"), the included firmware ("/api/firmware/bundled") and controller
// firmware uploads ("/api/ctrl/firmware").
#include <cstddef>

#include "panel/http.h"

namespace panel {

// Upload bodies are read up to one byte past the largest file each kind may be, so that a
// file of exactly that size plus one is still judged by its checks.
inline constexpr size_t displayUploadLimit = 0xF00001;
inline constexpr size_t ctrlUploadLimit = 245761;

Reply firmwareRoute(const Request& req);
Reply flashRoute(const Request& req);
Reply bundledRoute(const Request& req);
Reply ctrlFirmwareRoute(const Request& req);

}  // namespace panel
