#pragma once
// One control panel at a time per user: the running panel records its address in
// "picker.url" in the user's own folder (the shared settings folder is writable by every
// account, which could point a window without an address bar anywhere); a second start finds it
// there, checks that it is a loopback address that answers, and only opens a window onto it.
#include <string>

#include "util/result.h"

namespace panel {

// The path of "picker.url", empty when the user has no folder of their own.
std::string pickerURLFile();

struct existing {
    std::string address;  // the recorded address, "http://127.0.0.1:52345/"
    bool live = false;    // a panel answers there
};

// The recorded address and whether a panel answers "logo.png" there with status 200 within
// 1.5 seconds. A missing, empty or blank file, or an address other than "http://" + a loopback
// host and port + "/", gives no address.
existing existingPicker();

// Writes the address as the whole content of "picker.url", creating the settings folder when
// needed; errors are ignored.
void recordPicker(const std::string& address);

// Deletes "picker.url".
util::Status forgetPicker();

}  // namespace panel
