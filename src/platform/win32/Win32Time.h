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

// Local-time conversion through the C runtime (_localtime64_s, _mktime64), so that the two
// are inverse of each other and follow the same time-zone rules.
Status SecondsToLocal(int64_t seconds, LocalTime* local);
Status LocalToSeconds(const LocalTime& local, int64_t* seconds);

}  // namespace Pellix
