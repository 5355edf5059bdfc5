#include "panel/tray.h"

namespace panel {

// This build has no notification-area icon yet: the panel then lives on the page's pings.
bool startTray(std::function<void()> open, std::function<void()> exit) { return false; }

void removeTray() {}

void trayNotifyOnce() {}

}  // namespace panel
