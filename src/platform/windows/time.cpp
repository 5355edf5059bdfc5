#include "platform/time.h"

#include <windows.h>

namespace platform {

namespace {

constexpr long long kTicksPerSecond = 10'000'000;          // FILETIME counts 100 ns
constexpr long long kEpochTicks = 116'444'736'000'000'000;  // 1601-01-01 to 1970-01-01

long long ticksOf(const FILETIME& ft) {
    return (static_cast<long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

}  // namespace

// Windows' own time zone settings decide (not the C runtime's TZ variable, which a program
// started from a Unix-like shell may carry in a form the runtime misreads).
LocalTime localTime(std::time_t t) {
    LocalTime lt;
    long long ticks = static_cast<long long>(t) * kTicksPerSecond + kEpochTicks;
    FILETIME utcFt{static_cast<DWORD>(ticks & 0xffffffff), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utc{}, local{};
    if (!FileTimeToSystemTime(&utcFt, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        local = utc;
    FILETIME localFt{};
    SystemTimeToFileTime(&local, &localFt);
    lt.utcOffsetSeconds = static_cast<long>((ticksOf(localFt) - ticks) / kTicksPerSecond);

    lt.tm.tm_year = local.wYear - 1900;
    lt.tm.tm_mon = local.wMonth - 1;
    lt.tm.tm_mday = local.wDay;
    lt.tm.tm_hour = local.wHour;
    lt.tm.tm_min = local.wMinute;
    lt.tm.tm_sec = local.wSecond;
    lt.tm.tm_wday = local.wDayOfWeek;
    static const int before[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    int y = local.wYear;
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    lt.tm.tm_yday = before[lt.tm.tm_mon] + local.wDay - 1 + (leap && lt.tm.tm_mon > 1 ? 1 : 0);
    TIME_ZONE_INFORMATION tz{};
    DWORD kind = GetTimeZoneInformation(&tz);
    lt.tm.tm_isdst = kind == TIME_ZONE_ID_INVALID
                         ? -1
                         : (lt.utcOffsetSeconds != -static_cast<long>(tz.Bias + tz.StandardBias) * 60);
    return lt;
}

}  // namespace platform
