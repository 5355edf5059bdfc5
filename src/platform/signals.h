#pragma once
// Interrupt and termination: Ctrl+C and termination signals; on Windows also Ctrl+Break,
// closing the console, signing out and shutting down.
#include <functional>

namespace platform {

// Starts a watcher; the first interrupt or termination runs `handler` once on the watcher's
// own thread. The handler decides how the process ends (it normally hands hardware back and
// exits). Later signals while the handler runs are ignored.
void onTermination(std::function<void()> handler);

}  // namespace platform
