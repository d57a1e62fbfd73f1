// Win32Time: FILETIME values as the Env's moments, and local-time conversion.
#include "platform/win32/Win32Time.h"

#include <ctime>

#include "platform/CalendarFields.h"

namespace Pellix {

namespace {

constexpr int64_t kTicksPerSecond = 10000000;             // FILETIME ticks are 100 ns
constexpr int64_t kEpochDifference = 116444736000000000;  // 1601-01-01 to 1970-01-01 in ticks

// Ticks since 1970 (negative before).
int64_t UnixTicks(const FILETIME& time) {
    const uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return static_cast<int64_t>(ticks) - kEpochDifference;
}

int64_t FloorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

}  // namespace

int64_t FileTimeToUnixSeconds(const FILETIME& time) {
    return FloorDiv(UnixTicks(time), kTicksPerSecond);
}

WallTime CurrentWallTime() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const int64_t ticks = UnixTicks(now);
    WallTime wall;
    wall.seconds = FloorDiv(ticks, kTicksPerSecond);
    wall.millisecond = static_cast<int>((ticks - wall.seconds * kTicksPerSecond) / 10000);
    return wall;
}

Status SecondsToLocal(int64_t seconds, LocalTime* local) {
    const __time64_t moment = seconds;
    std::tm tm{};
    if (_localtime64_s(&tm, &moment) != 0) {
        return Status::Error(StatusCode::kInvalid, 0, "local time of " + std::to_string(seconds));
    }
    *local = LocalTimeFromTm(tm);
    return Status::OK();
}

Status LocalToSeconds(const LocalTime& local, int64_t* seconds) {
    std::tm tm = TmFromLocalTime(local);
    // The Windows runtime handles no moment before 1970, so -1 is always a failure here.
    const __time64_t moment = _mktime64(&tm);
    if (moment == -1) return Status::Error(StatusCode::kInvalid, 0, "moment of a local time");
    *seconds = moment;
    return Status::OK();
}

}  // namespace Pellix
