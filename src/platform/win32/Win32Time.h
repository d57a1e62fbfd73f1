// Win32Time: FILETIME values as the Env's moments, and local-time conversion.
#pragma once

#include <cstdint>

#include "platform/Env.h"
#include "platform/win32/WindowsInclude.h"

namespace Pellix {

// A FILETIME (100 ns units since 1601-01-01 UTC) as whole seconds since 1970, rounded down.
int64_t FileTimeToUnixSeconds(const FILETIME& time);

// The current time from GetSystemTimeAsFileTime.
WallTime CurrentWallTime();

// Local-time conversion with the system's time zone (SystemTimeToTzSpecificLocalTime and its
// inverse), so local time is what GetLocalTime shows, whatever a TZ variable in the process's
// environment tells the C runtime. LocalToSeconds normalises out-of-range fields as mktime
// does; a local time that occurs twice (clocks going back) or not at all is resolved by the
// system.
Status SecondsToLocal(int64_t seconds, LocalTime* local);
Status LocalToSeconds(const LocalTime& local, int64_t* seconds);

}  // namespace Pellix
