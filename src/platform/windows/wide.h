#pragma once
// UTF-8 inside the program, UTF-16 at every Win32 call: the conversions and the system's own
// error texts.
#include <string>
#include <string_view>

namespace platform::win {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
// The system's message for a Win32 error code, without the trailing line end.
std::string errorText(unsigned long code);

}  // namespace platform::win
