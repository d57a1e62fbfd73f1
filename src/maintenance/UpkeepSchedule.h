// UpkeepSchedule: which maintenance passes do the upkeep, the disk watch and the retention
// cleanup. Both list the log folder, which costs as much as the folder holds: a folder of
// thousands of storages takes milliseconds to list.
//
// A pass the timer runs at its period, a pass PellixFlush asks for and a pass called directly
// do the upkeep. A pass that only storages past the early-flush threshold asked for writes
// lines only, unless a period has passed since the last upkeep: a busy storage may ask for a
// pass every few milliseconds, and the folder is still looked after once a period.
//
// Thread behaviour: every member may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>

#include "platform/Env.h"

namespace Pellix {

class UpkeepSchedule {
  public:
    // A storage past the early-flush threshold asks for the next pass.
    void EarlyPassAsked() { m_bEarlyAsked.store(true); }
    // A thread asks for pass `pass` (PassLedger's number) to do all a pass does (PellixFlush).
    void FullPassAsked(uint64_t pass);

    // At the start of pass `pass` at `now`, under a period of `periodSeconds`: whether it does
    // the upkeep. Takes the early requests made so far.
    bool BeginPass(uint64_t pass, WallTime now, int periodSeconds);

  private:
    static constexpr int64_t kNever = std::numeric_limits<int64_t>::min();

    std::atomic<bool> m_bEarlyAsked{false};
    // Passes up to this number do the upkeep.
    std::atomic<uint64_t> m_nFullThrough{0};
    // The moment of the last pass that did the upkeep, in milliseconds.
    std::atomic<int64_t> m_nLastUpkeepMs{kNever};
};

}  // namespace Pellix
