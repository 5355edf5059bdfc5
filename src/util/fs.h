#pragma once
// File access with UTF-8 paths on every target. Domain code keeps paths as UTF-8 text and
// turns them into filesystem paths only through `u8path`, so names with accents survive on
// Windows as well.
#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.h"

namespace util {

std::filesystem::path u8path(std::string_view utf8);
std::string pathString(const std::filesystem::path& p);
// Joins two path texts with the platform's separator.
std::string joinPath(std::string_view dir, std::string_view name);

// Reads a whole file. The error reads "open <path>: <reason>".
Result<std::string> readFile(const std::string& path);
// The same into `into`, whose storage is reused when it is large enough.
Status readFile(const std::string& path, std::string& into);
// Writes a whole file in place.
Status writeFile(const std::string& path, std::string_view data);
// Writes `path` + ".tmp" and renames it over `path`, so readers in other processes see either
// the old or the new content. On a write error the previous file stays untouched.
Status writeFileAtomic(const std::string& path, std::string_view data);

bool fileExists(const std::string& path);
// Modification time, or the zero time when the file is missing.
std::filesystem::file_time_type modTime(const std::string& path);
std::chrono::system_clock::time_point modTimeSys(const std::string& path);

}  // namespace util
