#pragma once
// Browsers: the ones that can show the control panel as an app window (a plain window without
// address bar or tabs), and the user's default browser.
#include <string>
#include <vector>

#include "util/result.h"

namespace platform {

// The installed browsers that take "--app=" and "--window-size=", in order of preference,
// each as a program path. Windows: Edge, then Chrome, from their usual install folders;
// elsewhere: chromium, google-chrome, microsoft-edge found on PATH.
std::vector<std::string> appBrowsers();

// Starts a browser with a normal, visible window; does not wait for it.
util::Status startBrowser(const std::string& program, const std::vector<std::string>& args);

// Opens an address or a file in the user's default browser, without waiting; the outcome is
// not reported. Windows: the shell's URL handler; elsewhere "xdg-open".
// `hidden`: the helper program starts without a window of its own.
void openDefault(const std::string& address, bool hidden);

}  // namespace platform
