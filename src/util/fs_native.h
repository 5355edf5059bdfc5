#pragma once
// The few file calls the atomic writer needs from the operating system. Declared here so that
// util/fs stays free of the platform; src/platform/<os>/fs_native.cpp implements them.
#include <chrono>
#include <string>
#include <string_view>

#include "util/result.h"

namespace util::native {

// Creates `path`, failing when anything already exists there (a link or junction included,
// which is never followed), writes `data`, flushes it to the disk when `flush` says so and closes
// it. `shared`: every local account may change or replace the file (the settings both the service
// and the user's control panel write); otherwise only its owner and administrators may.
Status createExclusive(const std::string& path, std::string_view data, bool shared, bool flush = true);

// Writes `data` over the file at `path` in place when it is a regular file of exactly that size,
// this account's own, with no other name (never through a link). False otherwise, where the
// system offers no such write, or when the write failed part way: the caller then replaces the
// file whole.
bool overwriteSameSize(const std::string& path, std::string_view data);

// Flushes the regular file at `path` to the disk; a link or anything else there is refused,
// never followed.
Status flushExisting(const std::string& path);

// Moves `from` over `to`, replacing the entry at `to` itself (a link there is replaced, never
// followed).
Status replaceFile(const std::string& from, const std::string& to);

// Whether `path` is a symbolic link, a junction or another reparse point.
bool isLink(const std::string& path);

// Removes one file or link (never what a link points to); errors are ignored.
void removeEntry(const std::string& path);

// Removes `path` only when it is a regular file with no other name (never a link, junction or
// folder), owned by this process's account and last changed before `changedBefore`. The checks
// and the removal concern the entry itself, never what a link points to. True when removed.
bool removeOwnFile(const std::string& path, std::chrono::system_clock::time_point changedBefore);

}  // namespace util::native
