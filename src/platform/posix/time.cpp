/*
 * The zone offset comes from tm_gmtoff, which localtime_r fills in.
 */
#include "platform/time.h"

namespace platform {

LocalTime localTime(std::time_t t) {
    LocalTime lt;
    localtime_r(&t, &lt.tm);
    lt.utcOffsetSeconds = lt.tm.tm_gmtoff;
    return lt;
}

}  // namespace platform
