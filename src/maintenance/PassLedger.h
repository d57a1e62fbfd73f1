// PassLedger: numbers the maintenance passes and lets a host thread wait for one of them.
//
// The timer's thread calls Begin and End around every pass; a thread that wants its lines on
// disk notes NextPass, wakes the timer and waits for that pass (WaitFor). A pass that begins
// after the note takes every line queued before it.
//
// Thread behaviour: every member may be called from any thread.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/Mutex.h"

namespace Pellix {

class PassLedger {
  public:
    using Deadline = std::chrono::steady_clock::time_point;

    enum class Outcome {
        kWroteAll,   // a pass from the one waited for on wrote every line it took
        kWroteSome,  // the pass waited for ended with lines left for a later pass
        kTimedOut,   // the deadline came first
        kNoTimer,    // no timer runs (SetRunning(false)), so no pass will come
    };

    // The number the next pass to begin will carry.
    uint64_t NextPass() const PELLIX_EXCLUDES(m_Mutex);

    // Around one pass, on the timer's thread: Begin returns the pass's number; End records
    // whether every line the pass took is on disk, and wakes the waiters.
    uint64_t Begin() PELLIX_EXCLUDES(m_Mutex);
    void End(uint64_t pass, bool wroteAll) PELLIX_EXCLUDES(m_Mutex);

    // Whether a timer runs to make passes; while none does, WaitFor returns kNoTimer at once.
    void SetRunning(bool running) PELLIX_EXCLUDES(m_Mutex);

    // Waits until pass `pass` or a later one has ended, or the deadline, or no timer runs.
    Outcome WaitFor(uint64_t pass, Deadline deadline) PELLIX_EXCLUDES(m_Mutex);

    // Waits until the deadline or until no timer runs; false when no timer runs.
    bool PauseUntil(Deadline deadline) PELLIX_EXCLUDES(m_Mutex);

    // Holds the ledger's lock across a fork, so that the child finds it free: taken in the
    // fork's prepare handler, let go in the parent's or the child's.
    void LockForFork() PELLIX_NO_THREAD_SAFETY_ANALYSIS { m_Mutex.lock(); }
    void UnlockAfterFork() PELLIX_NO_THREAD_SAFETY_ANALYSIS { m_Mutex.unlock(); }

  private:
    mutable Mutex m_Mutex;
    CondVar m_Changed;
    uint64_t m_nBegun PELLIX_GUARDED_BY(m_Mutex) = 0;  // passes begun so far; the last one's number
    uint64_t m_nEnded PELLIX_GUARDED_BY(m_Mutex) = 0;  // number of the last pass that ended
    // Number of the last pass that wrote every line it took.
    uint64_t m_nLastClean PELLIX_GUARDED_BY(m_Mutex) = 0;
    bool m_bRunning PELLIX_GUARDED_BY(m_Mutex) = false;
};

}  // namespace Pellix
