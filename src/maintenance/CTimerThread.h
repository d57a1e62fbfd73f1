// CTimerThread: a worker thread that calls a runnable once every period until it is stopped.
//
// States: stopped (constructed, or after Stop) -> running (Start) -> ended (Run returned a
// negative value; the thread has returned but is still held, so Start() changes nothing) ->
// stopped (Stop). The first Run comes one full period after Start; the next period begins when
// Run returns, so passes never overlap. A period of 0 runs passes back to back.
//
// Thread behaviour: Start, Stop and destruction belong to the owner's thread; SetPeriod may be
// called from any thread and takes effect at the next wait. The stop signal is the only other
// thing shared with the worker. The waits are timed by the Env's clock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "maintenance/ITimerThreadRunnable.h"
#include "platform/Env.h"
#include "platform/Mutex.h"

namespace Pellix {

class CTimerThread {
  public:
    // `runnable` and `env`, whose clock times the waits, must outlive the timer. Period 1000 ms,
    // no thread.
    CTimerThread(ITimerThreadRunnable* runnable, Env& env);
    // Stops the thread (see Stop).
    virtual ~CTimerThread();
    CTimerThread(const CTimerThread&) = delete;
    CTimerThread& operator=(const CTimerThread&) = delete;

    // Milliseconds between the end of one pass and the start of the next; read afresh for
    // every wait.
    void SetPeriod(uint32_t milliseconds) { m_nPeriod.store(milliseconds); }
    uint32_t Period() const { return m_nPeriod.load(); }

    // 1 when a thread is held already (running or ended) or was created; 0 when creating the
    // thread failed.
    int Start() PELLIX_EXCLUDES(m_StopMutex);

    // Signals the thread and waits until it has returned. A waiting thread ends at once; a
    // thread inside Run ends when that pass returns. Stop never ends a pass from outside and
    // never returns while the thread can still touch the timer, so it waits as long as the pass
    // takes (a long flush included) rather than giving up after a bound. Nothing happens when
    // no thread is held.
    void Stop() PELLIX_EXCLUDES(m_StopMutex);

    // Ends the wait in progress at once, so the next pass runs now; a wake during a pass makes
    // the next pass follow it without waiting. Safe from any thread.
    void Wake() PELLIX_EXCLUDES(m_StopMutex);

    // True while a thread is held (running or ended, not yet stopped).
    bool IsStarted() const { return m_hThread.joinable(); }

  private:
    // The thread body: wait, Run, repeat, until stopped or Run returns a negative value.
    static void ThreadMain(CTimerThread* owner);
    // Waits up to the period for the stop signal or a wake; true when the stop signal came
    // (and consumes it, as an automatically resetting event does).
    bool WaitForStop() PELLIX_EXCLUDES(m_StopMutex);

    std::atomic<uint32_t> m_nPeriod{1000};
    ITimerThreadRunnable* const m_pRunnable;
    std::thread m_hThread;  // joinable from Start until Stop

    Mutex m_StopMutex;
    // Set with every signal below; the wait between passes is a wait for it.
    const std::unique_ptr<TimedEvent> m_pStopEvent;
    bool m_bStopSignalled PELLIX_GUARDED_BY(m_StopMutex) = false;
    bool m_bWakeSignalled PELLIX_GUARDED_BY(m_StopMutex) = false;

    // Set before the thread is started, cleared by Stop after the thread has returned.
    std::atomic<CTimerThread*> m_pOwner{nullptr};
};

}  // namespace Pellix
