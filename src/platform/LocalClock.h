// LocalClock: the local time of every record, to the millisecond, without converting seconds to
// local time more than once per second per thread.
#pragma once

#include "platform/Env.h"

namespace Pellix {

// The local time of env.Now(), milliseconds included. Each thread keeps the last conversion,
// keyed by the Env, its local-time rules and the second, so a clock that jumps backwards or
// forwards, or whose rules change, is converted again. On failure of the conversion the result is a
// LocalTime with year, month and day 0 (its other fields 0 too) and, when `status` is given,
// *status holds the failure; on success *status is OK. Safe to call from any thread.
LocalTime NowLocal(Env& env, Status* status = nullptr);

// The calendar day of `local` as YYYYMMDD.
int DayNumber(const LocalTime& local);

}  // namespace Pellix
