#pragma once
// One control panel at a time: the running panel records its address in "picker.url" in the
// settings folder; a second start finds it there, checks that it answers, and only opens a
// window onto it.
#include <string>

#include "util/result.h"

namespace panel {

// The path of "picker.url".
std::string pickerURLFile();

struct existing {
    std::string address;  // the recorded address, "http://127.0.0.1:52345/"
    bool live = false;    // a panel answers there
};

// The recorded address and whether a panel answers "logo.png" there with status 200 within
// 1.5 seconds. A missing, empty or blank file gives no address.
existing existingPicker();

// Writes the address as the whole content of "picker.url", creating the settings folder when
// needed; errors are ignored.
void recordPicker(const std::string& address);

// Deletes "picker.url".
util::Status forgetPicker();

}  // namespace panel
