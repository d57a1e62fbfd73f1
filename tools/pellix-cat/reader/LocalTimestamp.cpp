// LocalTimestamp: local day and time of day with the UTC offset in force.
#include "LocalTimestamp.h"

#include <cstdint>
#include <cstdio>

#include "platform/CivilTime.h"

namespace Pellix::Cat {

namespace {

bool Digits(std::string_view text, size_t at, size_t n, int* value) {
    *value = 0;
    for (size_t i = at; i < at + n; ++i) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
        *value = *value * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

std::optional<std::string> LocalTimestamp(Env* env, int day, std::string_view time) {
    LocalTime local;
    local.year = day / 10000;
    local.month = day / 100 % 100;
    local.day = day % 100;
    if (time.size() != 12 || time[2] != ':' || time[5] != ':' || time[8] != '.' ||
        !Digits(time, 0, 2, &local.hour) || !Digits(time, 3, 2, &local.minute) ||
        !Digits(time, 6, 2, &local.second) || !Digits(time, 9, 3, &local.millisecond)) {
        return std::nullopt;
    }
    int64_t seconds = 0;
    if (!env->FromLocal(local, &seconds).ok()) return std::nullopt;
    const int64_t asUtc = SecondsFromCivil(local, 0);
    const int64_t offset = asUtc - seconds;
    // Offsets in use lie within ±18 hours and are whole minutes.
    if (offset < -18 * 3600 || offset > 18 * 3600 || offset % 60 != 0) return std::nullopt;
    const int64_t minutes = (offset < 0 ? -offset : offset) / 60;
    char text[48];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", local.year,
                  local.month, local.day, local.hour, local.minute, local.second, local.millisecond,
                  offset < 0 ? '-' : '+', static_cast<int>(minutes / 60),
                  static_cast<int>(minutes % 60));
    return std::string(text);
}

}  // namespace Pellix::Cat
