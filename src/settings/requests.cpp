/*
 * Passes a start request between processes through one file: requestStart rewrites it, and
 * requestTime reads back its modification time. The text inside comes from rfc3339NanoLocal and
 * plays no part in that reading.
 */
#include "settings/requests.h"

#include <ctime>

#include "platform/time.h"
#include "settings/paths.h"
#include "settings/shared_dir.h"
#include "util/format.h"
#include "util/fs.h"

namespace settings {

std::string rfc3339NanoLocal(util::SysTime t) {
    using namespace std::chrono;
    auto since = t.time_since_epoch();
    // Rounds towards the earlier second, so the remainder is never negative: 0.25 s before 1970
    // gives second -1 and 750000000 ns.
    auto secs = floor<seconds>(since);
    long long nanos = duration_cast<nanoseconds>(since - secs).count();
    platform::LocalTime local = platform::localTime(static_cast<std::time_t>(secs.count()));
    const std::tm& lt = local.tm;
    long long offset = local.utcOffsetSeconds;

    std::string out = util::sprintf("%04d-%02d-%02dT%02d:%02d:%02d", lt.tm_year + 1900,
                                    lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec);
    if (nanos > 0) {
        // Padding to nine digits keeps leading zeros: 5000000 ns becomes "005000000", then ".005".
        std::string frac = util::sprintf("%09lld", nanos);
        while (frac.back() == '0') frac.pop_back();
        out += "." + frac;
    }
    if (offset == 0) return out + "Z";
    char sign = offset < 0 ? '-' : '+';
    // The sign is split off first, so -12600 s gives "-03:30".
    long long a = offset < 0 ? -offset : offset;
    return out + util::sprintf("%c%02lld:%02lld", sign, a / 3600, (a / 60) % 60);
}

util::Status requestStart() {
    ensureSharedDir();
    return util::writeFileAtomic(settingsFile("start.request"), rfc3339NanoLocal(util::now()),
                                 util::FileAccess::allUsers);
}

util::SysTime requestTime() { return util::modTimeSys(settingsFile("start.request")); }

}  // namespace settings
