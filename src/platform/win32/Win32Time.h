// Win32Time: FILETIME values as the Env's moments, and local-time conversion.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/Env.h"
#include "platform/win32/WindowsInclude.h"

namespace Pellix {

// A FILETIME (100 ns units since 1601-01-01 UTC) as whole seconds since 1970, rounded down.
int64_t FileTimeToUnixSeconds(const FILETIME& time);

// A FILETIME as seconds since 1970, rounded down, and the millisecond within that second.
WallTime WallTimeOf(const FILETIME& time);

// The current time from GetSystemTimeAsFileTime.
WallTime CurrentWallTime();

// Local-time conversion with the system's time zone (SystemTimeToTzSpecificLocalTime and its
// inverse), so local time is what GetLocalTime shows, whatever a TZ variable in the process's
// environment tells the C runtime. LocalToSeconds normalises out-of-range fields as mktime
// does; a local time that occurs twice (clocks going back) or not at all is resolved by the
// system.
Status SecondsToLocal(int64_t seconds, LocalTime* local);
Status LocalToSeconds(const LocalTime& local, int64_t* seconds);

// The offset from UTC of the last local time the system's zone gave, for the end of a process
// whose other threads were stopped: under Wine the zone's conversion takes a lock of the C
// library's that a thread stopped inside it holds for ever. Converts at that fixed offset.
class RememberedZone {
  public:
    void Remember(int64_t seconds, const LocalTime& local);
    // kIOError when no conversion was ever remembered.
    Status ToLocal(int64_t seconds, LocalTime* local) const;
    Status FromLocal(const LocalTime& local, int64_t* seconds) const;

  private:
    // Seconds east of UTC, times two, plus one when daylight saving time was on; kNone before
    // the first conversion.
    static constexpr int32_t kNone = INT32_MIN;
    std::atomic<int32_t> m_nOffsetAndDst{kNone};
};

}  // namespace Pellix
