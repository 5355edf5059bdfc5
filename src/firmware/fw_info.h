#pragma once
// The check report of a firmware file: one line per check, in the order the checks were made.
// Display and controller firmware share it.
#include <string>
#include <vector>

#include "util/json.h"

namespace firmware {

struct FwCheck {
    std::string Name;    // the check's title
    bool OK = false;
    std::string Detail;  // a short summary when it passed, the failure message otherwise
};

struct FwInfo {
    bool OK = false;       // every line passed
    std::string Name;      // the file name as given (not a path)
    std::string Version;   // the firmware version found
    std::string Board;     // the board id found ("controller" for controller firmware)
    long long Size = 0;    // file length in bytes
    std::string SHA256;    // of the whole file, lower-case hexadecimal
    std::vector<FwCheck> Checks;
};

// "ok", "name", "version", "board", "size", "sha256", "checks"; the texts are left out when
// empty.
util::ojson fwInfoJSON(const FwInfo& info);

// The failing lines as "name: detail", joined with "; ", in report order.
std::string failedChecks(const FwInfo& info);

// A report for an upload that was refused before any check could run: ok false, the bytes
// received, and one failing "File size" line.
FwInfo refusedUpload(long long received, const std::string& detail);

}  // namespace firmware
