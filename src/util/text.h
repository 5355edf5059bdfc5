#pragma once
// Small text helpers shared by every module (ASCII case rules, as the sensor and file names
// need them).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace util {

std::string toLower(std::string_view s);
std::string toUpper(std::string_view s);
// The two texts are equal when ASCII letters are compared without regard to case.
bool equalFold(std::string_view a, std::string_view b);
// Removes leading and trailing white space (blank, tab, CR, LF, VT, FF).
std::string trim(std::string_view s);
// The first line, trimmed: what a log line shows of a program's output or a message.
std::string firstLine(std::string_view s);
bool startsWith(std::string_view s, std::string_view prefix);
bool endsWith(std::string_view s, std::string_view suffix);
bool containsText(std::string_view s, std::string_view part);
std::vector<std::string> split(std::string_view s, char sep);
std::string join(const std::vector<std::string>& parts, std::string_view sep);
// A whole decimal number with an optional sign and nothing else around it ("-12", "+3");
// nothing when the text is not one or it does not fit.
std::optional<long long> parseInt(std::string_view s);
// A decimal number ("45.25", "-1e3"); nothing when the text is not one.
std::optional<double> parseFloat(std::string_view s);
// Number of UTF-8 code points, the unit in which column widths are counted.
size_t runeCount(std::string_view s);
// UTF-8 text as UTF-16 little-endian bytes, without a byte-order mark; a byte that starts no
// valid sequence becomes U+FFFD.
std::string utf16le(std::string_view utf8);

}  // namespace util
