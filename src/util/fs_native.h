#pragma once
// The few file calls the atomic writer needs from the operating system. Declared here so that
// util/fs stays free of the platform; src/platform/<os>/fs_native.cpp implements them.
#include <string>
#include <string_view>

#include "util/result.h"

namespace util::native {

// Creates `path`, failing when anything already exists there (a link or junction included,
// which is never followed), writes `data`, flushes it to the disk and closes it. `shared`: every
// local account may change or replace the file (the settings both the service and the user's
// control panel write); otherwise only its owner and administrators may.
Status createExclusive(const std::string& path, std::string_view data, bool shared);

// Moves `from` over `to`, replacing the entry at `to` itself (a link there is replaced, never
// followed).
Status replaceFile(const std::string& from, const std::string& to);

// Whether `path` is a symbolic link, a junction or another reparse point.
bool isLink(const std::string& path);

// Removes one file or link (never what a link points to); errors are ignored.
void removeEntry(const std::string& path);

}  // namespace util::native
