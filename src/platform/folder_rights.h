#pragma once
// Who may change a folder or file. The shared settings folder is open to every user, so a
// program kept there (a downloaded flashing tool) could be swapped by one user and then run by
// another; folders for such programs are protected when they are created, and each program is
// checked before it is started.
#include <string>

#include "util/result.h"

namespace platform {

// Gives a folder this process created rights of its own, replacing what it inherited:
// administrators, the system and the current user may change it, every other user may only
// read it and run what is inside. Applies to what the folder already holds as well.
util::Status protectFolder(const std::string& dir);

// Whether anyone but administrators, the system and the current user can change the file or
// folder (replace, write, delete it or change its rights). True as well when that cannot be
// told, and for a link.
bool writableByOthers(const std::string& path);

// Whether a program may be started by a process with rights that others lack: neither the file
// nor any folder from it up to and including `top` can be changed by others (writableByOthers).
bool safeToStart(const std::string& program, const std::string& top);

}  // namespace platform
