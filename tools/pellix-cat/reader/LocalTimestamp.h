// LocalTimestamp: the ISO 8601 moment of a record from its day and its time of day.
//
// Lines carry the local time of day only; the day comes from the file's name. The offset is
// the one the local time zone had in force at that moment ("2026-12-25T13:45:01.042+01:00").
// In the hour repeated when clocks go back, the conversion of the C runtime chooses one of the
// two moments.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/Env.h"

namespace Pellix::Cat {

// `day` YYYYMMDD, `time` "HH:MM:SS.mmm". nullopt when the time has not that shape or the local
// time cannot be converted.
std::optional<std::string> LocalTimestamp(Env* env, int day, std::string_view time);

}  // namespace Pellix::Cat
