// CivilTime: the days-from-civil algorithms (400-year eras of 146097 days).
#include "platform/CivilTime.h"

namespace Pellix {

namespace {

constexpr int64_t kMaxSeconds = 100000000000000;  // about 3 million years

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

int64_t DaysFromCivil(int64_t year, int month, int64_t day) {
    year -= month <= 2 ? 1 : 0;
    const int64_t era = FloorDiv(year, 400);
    const int64_t yoe = year - era * 400;                                // 0..399
    const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5;  // 0..365, day 1
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + (day - 1);
}

bool CivilFromSeconds(int64_t seconds, int64_t utcOffset, LocalTime* local) {
    if (seconds > kMaxSeconds || seconds < -kMaxSeconds) return false;
    const int64_t shifted = seconds + utcOffset;
    const int64_t days = FloorDiv(shifted, kSecondsPerDay);
    const int64_t inDay = shifted - days * kSecondsPerDay;

    const int64_t z = days + 719468;
    const int64_t era = FloorDiv(z, 146097);
    const int64_t doe = z - era * 146097;                                       // 0..146096
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // 0..399
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // 0..365
    const int64_t mp = (5 * doy + 2) / 153;                                     // 0..11, from March
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);

    local->year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
    local->month = month;
    local->day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    local->hour = static_cast<int>(inDay / 3600);
    local->minute = static_cast<int>(inDay / 60 % 60);
    local->second = static_cast<int>(inDay % 60);
    local->millisecond = 0;
    local->isDst = 0;
    return true;
}

int64_t SecondsFromCivil(const LocalTime& local, int64_t utcOffset) {
    const int64_t months = static_cast<int64_t>(local.year) * 12 + (local.month - 1);
    const int64_t year = FloorDiv(months, 12);
    const int month = static_cast<int>(months - year * 12) + 1;
    const int64_t days = DaysFromCivil(year, month, local.day);
    return days * kSecondsPerDay + static_cast<int64_t>(local.hour) * 3600 +
           static_cast<int64_t>(local.minute) * 60 + local.second - utcOffset;
}

}  // namespace Pellix
