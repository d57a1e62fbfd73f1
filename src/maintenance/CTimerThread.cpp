// CTimerThread: the library's maintenance thread.
#include "maintenance/CTimerThread.h"

#include <system_error>

namespace Pellix {

CTimerThread::CTimerThread(ITimerThreadRunnable* runnable, Env& env)
    : m_pRunnable(runnable), m_pStopEvent(env.NewTimedEvent()) {}

CTimerThread::~CTimerThread() { Stop(); }

int CTimerThread::Start() {
    if (m_hThread.joinable()) return 1;
    {
        // A signal left by an earlier Stop whose thread had already ended must not end the
        // new thread.
        MutexLock lock(m_StopMutex);
        m_bStopSignalled = false;
        m_bWakeSignalled = false;
        (void)m_pStopEvent->Wait(0);
    }
    m_pOwner.store(this);
    try {
        m_hThread = std::thread(&CTimerThread::ThreadMain, this);
    } catch (...) {
        m_pOwner.store(nullptr);
        return 0;
    }
    return 1;
}

void CTimerThread::Stop() {
    if (!m_hThread.joinable()) return;
    {
        MutexLock lock(m_StopMutex);
        m_bStopSignalled = true;
        m_pStopEvent->Set();
    }
    try {
        m_hThread.join();
    } catch (const std::system_error&) {
        // Only a join from the timer's own thread fails; detaching keeps the object usable.
        m_hThread.detach();
    }
    m_pOwner.store(nullptr);
}

void CTimerThread::Wake() {
    {
        MutexLock lock(m_StopMutex);
        m_bWakeSignalled = true;
        m_pStopEvent->Set();
    }
}

bool CTimerThread::WaitForStop() {
    // A signal given while no wait was in progress has left the event set, so none is missed.
    (void)m_pStopEvent->Wait(m_nPeriod.load());
    MutexLock lock(m_StopMutex);
    m_bWakeSignalled = false;
    const bool signalled = m_bStopSignalled;
    m_bStopSignalled = false;
    return signalled;
}

void CTimerThread::ThreadMain(CTimerThread* owner) {
    ITimerThreadRunnable* const runnable = owner->m_pRunnable;
    bool keepRunning = true;
    while (keepRunning) {
        if (owner->WaitForStop()) break;
        try {
            keepRunning = runnable == nullptr || runnable->Run() >= 0;
        } catch (...) {
            // A failing pass is abandoned; the timer keeps running.
        }
    }
}

}  // namespace Pellix
