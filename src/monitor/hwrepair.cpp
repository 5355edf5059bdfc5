#include "monitor/hwrepair.h"

#include "settings/paths.h"
#include "util/fs.h"

namespace monitor {

pawnResult ensurePawnIO() { return {false, util::fail("not available yet")}; }

util::Status reinstallLHM(const std::function<void(const std::string&)>& progress) {
    return util::fail("not available yet");
}

std::string lhmRequestPath() { return settings::settingsFile("lhm.request"); }

util::SysTime lhmRequestTime() { return util::modTimeSys(lhmRequestPath()); }

}  // namespace monitor
