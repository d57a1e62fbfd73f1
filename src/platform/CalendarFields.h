// CalendarFields: the C runtime's broken-down time (std::tm) to and from LocalTime, shared by
// the platforms' local-time conversions.
#pragma once

#include <ctime>

#include "platform/Env.h"

namespace Pellix {

// The calendar fields of `parts` (milliseconds 0).
inline LocalTime LocalTimeFromTm(const std::tm& parts) {
    LocalTime local;
    local.year = parts.tm_year + 1900;
    local.month = parts.tm_mon + 1;
    local.day = parts.tm_mday;
    local.hour = parts.tm_hour;
    local.minute = parts.tm_min;
    local.second = parts.tm_sec;
    local.millisecond = 0;
    local.isDst = parts.tm_isdst;
    return local;
}

// The broken-down time of `local`, ready for mktime (milliseconds dropped).
inline std::tm TmFromLocalTime(const LocalTime& local) {
    std::tm parts{};
    parts.tm_year = local.year - 1900;
    parts.tm_mon = local.month - 1;
    parts.tm_mday = local.day;
    parts.tm_hour = local.hour;
    parts.tm_min = local.minute;
    parts.tm_sec = local.second;
    parts.tm_isdst = local.isDst;
    return parts;
}

}  // namespace Pellix
