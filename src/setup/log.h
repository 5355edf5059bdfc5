#pragma once
// The installation log, "install.log" in the shared data folder: each line the local time
// ("14:03:59"), a blank and the line's items with one blank between any two.
#include <concepts>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace setup {

// Opens the log for appending, creating it when missing. The shared data folder is open to
// every user, so a log that is a link is not opened (it could lead anywhere): the run then
// goes on without a log, as when the file cannot be opened.
bool openLog(const std::string& path);
void closeLog();

// Appends one line of the given items with one write; nothing when the log is not open.
void logItems(const std::vector<std::string>& items);

inline std::string logItem(std::string_view s) { return std::string(s); }
inline std::string logItem(const util::Status& st) { return util::errorOf(st); }
template <std::integral T>
std::string logItem(T n) {
    return std::to_string(n);
}

// One log line of any number of texts, numbers and errors (written as their message).
template <class... T>
void logln(const T&... items) {
    logItems({logItem(items)...});
}

}  // namespace setup
