/*
 * Blocks on an ownerless topmost message box; anything but Yes, a box that could not be shown
 * included, counts as no.
 */
#include "platform/ask.h"

#include <windows.h>

#include "platform/windows/wide.h"

namespace platform {

bool askYesNo(const std::string& caption, const std::string& text) {
    const int answer = MessageBoxW(nullptr, win::widen(text).c_str(), win::widen(caption).c_str(),
                                   MB_YESNO | MB_ICONQUESTION | MB_TOPMOST);
    return answer == IDYES;
}

}  // namespace platform
