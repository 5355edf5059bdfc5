/*
 * Puts the given paths through the firmware checks one by one; a failing path does not stop the
 * ones after it, and the result is true on failure, not on success.
 */
#include "firmware/bundled_check.h"

#include "firmware/bundled.h"
#include "platform/console.h"

namespace firmware {

bool runCheckFW(const std::vector<std::string>& paths) {
    bool failed = false;
    for (const auto& path : paths) {
        checkedFile c = checkFirmwareFile(path);
        if (!c.error.empty()) {
            platform::writeStderr("FAIL: " + c.error + "\n");
            failed = true;
            continue;
        }
        platform::writeStdout(util::jsonLine(bundledJSON(c.fw)));
    }
    return failed;
}

}  // namespace firmware
