#pragma once
// The notification-area icon's record and the text copy into its fixed fields, kept apart from
// the icon thread so the Windows tests can look at them.
#include <cstddef>
#include <string_view>

namespace platform::win {

// Copies the UTF-16 form of `text` into a fixed field of `units` UTF-16 units, cut to fit; the
// field always ends with a zero unit.
void copyUTF16(wchar_t* field, std::size_t units, std::string_view text);
template <std::size_t N>
void copyUTF16(wchar_t (&field)[N], std::string_view text) {
    copyUTF16(field, N, text);
}

// What the icon record holds right now, read under the tray lock.
struct TrayView {
    bool active = false;     // the hidden window exists and the icon is meant to be shown
    unsigned flags = 0;      // the record's flags: 7, or 23 once the balloon was shown
    int adds = 0;            // how often the icon was added (first add, retries, shell restarts)
    int addsAccepted = 0;    // of those, how many the shell accepted
    int balloons = 0;        // how often the balloon was shown
};
TrayView trayView();

}  // namespace platform::win
