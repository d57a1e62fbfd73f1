// PassLedger: the numbers of the maintenance passes and the waits for them.
#include "maintenance/PassLedger.h"

namespace Pellix {

uint64_t PassLedger::NextPass() const {
    MutexLock lock(m_Mutex);
    return m_nBegun + 1;
}

uint64_t PassLedger::Begin() {
    MutexLock lock(m_Mutex);
    return ++m_nBegun;
}

void PassLedger::End(uint64_t pass, bool wroteAll) {
    {
        MutexLock lock(m_Mutex);
        if (pass > m_nEnded) m_nEnded = pass;
        if (wroteAll && pass > m_nLastClean) m_nLastClean = pass;
    }
    m_Changed.NotifyAll();
}

void PassLedger::SetRunning(bool running) {
    {
        MutexLock lock(m_Mutex);
        m_bRunning = running;
    }
    m_Changed.NotifyAll();
}

PassLedger::Outcome PassLedger::WaitFor(uint64_t pass, Deadline deadline) {
    MutexLock lock(m_Mutex);
    while (m_bRunning && m_nEnded < pass) {
        if (!m_Changed.WaitUntil(m_Mutex, deadline)) break;
    }
    // A clean pass after the one waited for also took every line that one would have.
    if (m_nLastClean >= pass) return Outcome::kWroteAll;
    if (m_nEnded >= pass) return Outcome::kWroteSome;
    return m_bRunning ? Outcome::kTimedOut : Outcome::kNoTimer;
}

bool PassLedger::PauseUntil(Deadline deadline) {
    MutexLock lock(m_Mutex);
    while (m_bRunning) {
        if (!m_Changed.WaitUntil(m_Mutex, deadline)) break;
    }
    return m_bRunning;
}

}  // namespace Pellix
