// UpkeepSchedule: an early pass does the upkeep once a period has passed since the last.
#include "maintenance/UpkeepSchedule.h"

namespace Pellix {

void UpkeepSchedule::FullPassAsked(uint64_t pass) {
    uint64_t through = m_nFullThrough.load();
    while (through < pass && !m_nFullThrough.compare_exchange_weak(through, pass)) {
    }
}

bool UpkeepSchedule::BeginPass(uint64_t pass, WallTime now, int periodSeconds) {
    const bool early = m_bEarlyAsked.exchange(false);
    const bool full = pass <= m_nFullThrough.load();
    const int64_t nowMs = now.seconds * 1000 + now.millisecond;
    const int64_t last = m_nLastUpkeepMs.load();
    // A clock set back counts as a period passed: the upkeep is never put off for longer.
    const bool due = full || !early || last == kNever || nowMs < last ||
                     nowMs - last >= int64_t{periodSeconds} * 1000;
    if (due) m_nLastUpkeepMs.store(nowMs);
    return due;
}

}  // namespace Pellix
