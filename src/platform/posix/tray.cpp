#include "platform/tray.h"

namespace platform {

// No notification area is driven here: the control panel keeps its ping rule.
bool startTray(std::function<void()>, std::function<void()>) { return false; }

void removeTray() {}

void trayNotifyOnce() {}

}  // namespace platform
