#pragma once
// The control panel's window: its page shown by a browser in "app" mode (a plain window of
// 1100 x 900 pixels without address bar or tabs), and other addresses in the default browser.
#include <string>

namespace panel {

// Shows the panel at `address` in an app window: the first browser that starts, else the
// default browser in an ordinary window.
void openWindow(const std::string& address);

// Opens an address in the default browser; nothing is reported.
void openInBrowser(const std::string& address);

}  // namespace panel
