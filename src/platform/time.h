#pragma once
// Local time of day, for the console log and time stamps written in local time.
#include <ctime>

namespace platform {

struct LocalTime {
    std::tm tm{};
    long utcOffsetSeconds = 0;  // east of UTC is positive
};

LocalTime localTime(std::time_t t);

}  // namespace platform
