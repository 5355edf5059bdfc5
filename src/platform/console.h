#pragma once
// Console text output. UTF-8 text reaches the console unchanged on every target.
#include <string_view>

namespace platform {

void writeStdout(std::string_view text);
void writeStderr(std::string_view text);
// Prepares the console once at start (UTF-8 output on Windows).
void initConsole();

}  // namespace platform
