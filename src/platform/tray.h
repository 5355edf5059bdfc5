#pragma once
// The control panel's notification-area icon: a click opens the window, its menu offers
// "Open Zentrova Helmsdeck" and "Exit". While the icon runs, the panel lives until Exit.
// Systems without a notification area answer `startTray` with false, and the panel then lives
// on the page's pings.
#include <functional>

namespace platform {

// Starts the icon on a thread of its own with the open and exit actions; true when the icon
// thread runs (its window exists), false when the icon cannot be had on this system.
bool startTray(std::function<void()> open, std::function<void()> exit);
// Removes the icon when it is shown.
void removeTray();
// Shows, once per process and only while the icon is shown, a note that the program still
// runs in the notification area.
void trayNotifyOnce();

}  // namespace platform
