#pragma once
// Opening the product's settings folder to every local account, the safe way. The background
// service runs with the highest rights and writes there, so ordinary accounts may add files and
// change their own, but may not delete or rename the folder's entries that are not theirs (and
// so cannot swap a file or subfolder for a link). Files that the service and every user's
// control panel both change are made changeable by everyone when they are written
// (util::FileAccess::allUsers).
#include <string>

#include "util/result.h"

namespace platform {

// Sets the folder's rights as one explicit description, replacing what it had, and hands them
// down to what it holds:
// - Windows: SYSTEM and Administrators full control; Users may list, read, and create files and
//   subfolders, but not delete or rename; the creator of a file or subfolder gets Modify on it.
//   Inherited rights of the parent folder are cut off.
// - elsewhere: mode 1777, writable by all with the "sticky" rule (only an entry's owner may
//   remove or rename it).
util::Status openFolderToUsers(const std::string& dir);

}  // namespace platform
