#pragma once
// How the system's own files name what people call "Zentrova Helmsdeck": the service unit
// "zentrova-helmsdeck.service", the autostart entry "zentrova-helmsdeck.desktop".
#include <string>

#include "util/text.h"

namespace platform::posix {

// Lower case; every run of other characters than letters and digits becomes one "-", none at
// either end. Empty when the name has no letter or digit.
inline std::string dashedName(const std::string& name) {
    std::string out;
    for (char c : util::toLower(name)) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
        else if (!out.empty() && out.back() != '-') out += '-';
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out;
}

}  // namespace platform::posix
