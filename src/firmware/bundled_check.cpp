#include "firmware/bundled_check.h"

#include "platform/console.h"

namespace firmware {

bool runCheckFW(const std::vector<std::string>& paths) {
    platform::writeStderr("firmware check: not available in this build yet\n");
    return true;
}

}  // namespace firmware
