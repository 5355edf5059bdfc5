#pragma once
// Message formats shared across the program: printf-style formatting, quoting, numbers and
// durations written the way the shared files and the panel expect them.
#include <chrono>
#include <string>
#include <string_view>

#include "util/result.h"

namespace util {

// printf-style formatting into a string.
std::string sprintf(const char* fmt, ...) __attribute__((format(gnu_printf, 1, 2)));

// Double-quoted text with escapes for quotes, backslashes and non-printable characters
// ("%q").
std::string quote(std::string_view s);

// The shortest decimal that reads back to the same number, never with an exponent
// ("90", "85.5", "0.0001").
std::string formatFloat(double v);

// Pads with blanks on the right (or the left for a negative width) up to `width` characters
// counted as code points; longer texts are kept whole ("%-5s" / "%5s").
std::string pad(std::string_view s, int width);

// Durations: "1m30s", "500ms", "1h0m0s", "0s", "1.5s".
std::string formatDuration(std::chrono::nanoseconds d);
// A decimal number with a unit suffix ("ns", "us", "µs", "ms", "s", "m", "h"), several
// parts added ("1m30s"), optional sign; a lone "0" is zero.
Result<std::chrono::nanoseconds> parseDuration(std::string_view s);

}  // namespace util
