// Win32Time: FILETIME values as the Env's moments, and local-time conversion.
#include "platform/win32/Win32Time.h"

#include <cstdint>
#include <string>

#include "platform/CivilTime.h"
#include "platform/win32/Win32Error.h"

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

FILETIME UnixSecondsToFileTime(int64_t seconds) {
    const uint64_t ticks = static_cast<uint64_t>(seconds * kTicksPerSecond + kEpochDifference);
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(ticks);
    time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return time;
}

LocalTime LocalTimeFromSystemTime(const SYSTEMTIME& time) {
    LocalTime local;
    local.year = time.wYear;
    local.month = time.wMonth;
    local.day = time.wDay;
    local.hour = time.wHour;
    local.minute = time.wMinute;
    local.second = time.wSecond;
    local.millisecond = 0;
    return local;
}

SYSTEMTIME SystemTimeFromLocalTime(const LocalTime& local) {
    SYSTEMTIME time{};
    time.wYear = static_cast<WORD>(local.year);
    time.wMonth = static_cast<WORD>(local.month);
    time.wDay = static_cast<WORD>(local.day);
    time.wHour = static_cast<WORD>(local.hour);
    time.wMinute = static_cast<WORD>(local.minute);
    time.wSecond = static_cast<WORD>(local.second);
    return time;
}

}  // namespace

int64_t FileTimeToUnixSeconds(const FILETIME& time) {
    return FloorDiv(UnixTicks(time), kTicksPerSecond);
}

WallTime WallTimeOf(const FILETIME& time) {
    const int64_t ticks = UnixTicks(time);
    WallTime wall;
    wall.seconds = FloorDiv(ticks, kTicksPerSecond);
    // Below 10^7, so divided in 32 bits: a 32-bit processor divides 64-bit numbers through a
    // call into its runtime.
    const uint32_t rest = static_cast<uint32_t>(ticks - wall.seconds * kTicksPerSecond);
    wall.millisecond = static_cast<int>(rest / 10000u);
    return wall;
}

WallTime CurrentWallTime() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return WallTimeOf(now);
}

Status SecondsToLocal(int64_t seconds, LocalTime* local) {
    // FILETIME counts from 1601 in 63 bits.
    constexpr int64_t kMaxSeconds =
        INT64_MAX / kTicksPerSecond - kEpochDifference / kTicksPerSecond;
    if (seconds < -kEpochDifference / kTicksPerSecond || seconds > kMaxSeconds) {
        return Status::Error(StatusCode::kInvalid, 0, "local time of " + std::to_string(seconds));
    }
    SYSTEMTIME utc;
    SYSTEMTIME wall;
    const FILETIME moment = UnixSecondsToFileTime(seconds);
    if (!FileTimeToSystemTime(&moment, &utc) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &wall)) {
        return LastWin32Error("local time of " + std::to_string(seconds));
    }
    *local = LocalTimeFromSystemTime(wall);
    // Daylight saving time is on when the offset from UTC is not the zone's standard one.
    TIME_ZONE_INFORMATION zone;
    if (GetTimeZoneInformation(&zone) != TIME_ZONE_ID_INVALID) {
        const int64_t offset = SecondsFromCivil(*local, 0) - seconds;
        local->isDst = offset != -static_cast<int64_t>(zone.Bias) * 60 ? 1 : 0;
    }
    return Status::OK();
}

Status LocalToSeconds(const LocalTime& local, int64_t* seconds) {
    // The fields are normalised first (month 13 is January of the next year, and so on).
    LocalTime normal;
    if (!CivilFromSeconds(SecondsFromCivil(local, 0), 0, &normal) || normal.year < 1601 ||
        normal.year > 30827) {
        return Status::Error(StatusCode::kInvalid, 0, "moment of a local time");
    }
    const SYSTEMTIME wall = SystemTimeFromLocalTime(normal);
    SYSTEMTIME utc;
    FILETIME moment;
    if (!TzSpecificLocalTimeToSystemTime(nullptr, &wall, &utc) ||
        !SystemTimeToFileTime(&utc, &moment)) {
        return LastWin32Error("moment of a local time");
    }
    *seconds = FileTimeToUnixSeconds(moment);
    return Status::OK();
}

void RememberedZone::Remember(int64_t seconds, const LocalTime& local) {
    const int64_t offset = SecondsFromCivil(local, 0) - seconds;
    // An offset no zone has (a day at most either way) is not kept.
    if (offset < -kSecondsPerDay || offset > kSecondsPerDay) return;
    m_nOffsetAndDst.store(static_cast<int32_t>(offset * 2 + (local.isDst > 0 ? 1 : 0)),
                          std::memory_order_relaxed);
}

Status RememberedZone::ToLocal(int64_t seconds, LocalTime* local) const {
    const int32_t remembered = m_nOffsetAndDst.load(std::memory_order_relaxed);
    if (remembered == kNone) {
        return Status::Error(StatusCode::kIOError, 0, "no local time remembered");
    }
    const int64_t offset = FloorDiv(remembered, 2);
    if (!CivilFromSeconds(seconds + offset, 0, local)) {
        return Status::Error(StatusCode::kInvalid, 0, "local time of " + std::to_string(seconds));
    }
    local->isDst = static_cast<int>(remembered - offset * 2);
    return Status::OK();
}

Status RememberedZone::FromLocal(const LocalTime& local, int64_t* seconds) const {
    const int32_t remembered = m_nOffsetAndDst.load(std::memory_order_relaxed);
    if (remembered == kNone) {
        return Status::Error(StatusCode::kIOError, 0, "no local time remembered");
    }
    *seconds = SecondsFromCivil(local, FloorDiv(remembered, 2));
    return Status::OK();
}

}  // namespace Pellix
