#pragma once
// Where the display flashing tool comes from: VX_ESPTOOL, the installation's "esptool" folder,
// the settings folder's "esptool" folder (downloaded there once, its archive checked against
// its pinned SHA-256 first), or, on systems without a release download, "esptool" on PATH.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace firmware {

// One release archive of esptool for one system.
struct esptoolRelease {
    std::string system;  // as platform::systemName() names it
    std::string url;
    std::string sha256;  // of the archive, lower-case hexadecimal
    uint64_t size = 0;   // of the archive, for the record
    std::string exe;     // the program's file name inside the archive
};

// The pinned release for this system, or nullptr when esptool has none to download.
const esptoolRelease* esptoolReleaseFor(std::string_view system);

// The release `ensureEsptool` downloads: the pinned one for this system unless a test puts its
// own here.
using esptoolSource = std::function<const esptoolRelease*()>;
esptoolSource& esptoolReleaseSlot();

// The first file (not a folder) named `name` (letter case ignored) in the tree under `dir`,
// entries in name order, depth first; empty when none.
std::string findFileUnder(const std::string& dir, const std::string& name);

// The settings folder's "esptool" folder.
std::string esptoolDir();

// Fetches the archive over HTTPS, checks its SHA-256, unpacks it into `dir` and returns the
// program's path. Nothing is unpacked from an archive that does not match.
util::Result<std::string> downloadEsptool(const esptoolRelease& release, const std::string& dir);

// The esptool to run; may download it (reporting through the display flash state). Errors of
// the download end in " (check the internet connection)".
util::Result<std::string> ensureEsptool();

}  // namespace firmware
