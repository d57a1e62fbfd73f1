// PassLedger: numbers the maintenance passes and lets a host thread wait for one of them.
//
// The timer's thread calls Begin and End around every pass; a thread that wants its lines on
// disk notes NextPass, wakes the timer and waits for that pass (WaitFor). A pass that begins
// after the note takes every line queued before it.
//
// Thread behaviour: every member may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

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
    uint64_t NextPass() const;

    // Around one pass, on the timer's thread: Begin returns the pass's number; End records
    // whether every line the pass took is on disk, and wakes the waiters.
    uint64_t Begin();
    void End(uint64_t pass, bool wroteAll);

    // Whether a timer runs to make passes; while none does, WaitFor returns kNoTimer at once.
    void SetRunning(bool running);

    // Waits until pass `pass` or a later one has ended, or the deadline, or no timer runs.
    Outcome WaitFor(uint64_t pass, Deadline deadline);

    // Waits until the deadline or until no timer runs; false when no timer runs.
    bool PauseUntil(Deadline deadline);

    // Holds the ledger's lock across a fork, so that the child finds it free.
    void LockForFork() { m_Mutex.lock(); }
    void UnlockAfterFork() { m_Mutex.unlock(); }

  private:
    mutable std::mutex m_Mutex;  // guards every member below
    std::condition_variable m_Changed;
    uint64_t m_nBegun = 0;      // passes begun so far; the last one's number
    uint64_t m_nEnded = 0;      // number of the last pass that ended
    uint64_t m_nLastClean = 0;  // number of the last pass that wrote every line it took
    bool m_bRunning = false;
};

}  // namespace Pellix
