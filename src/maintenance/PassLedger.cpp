// PassLedger: the numbers of the maintenance passes and the waits for them.
#include "maintenance/PassLedger.h"

namespace Pellix {

uint64_t PassLedger::NextPass() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_nBegun + 1;
}

uint64_t PassLedger::Begin() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return ++m_nBegun;
}

void PassLedger::End(uint64_t pass, bool wroteAll) {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (pass > m_nEnded) m_nEnded = pass;
        if (wroteAll && pass > m_nLastClean) m_nLastClean = pass;
    }
    m_Changed.notify_all();
}

void PassLedger::SetRunning(bool running) {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bRunning = running;
    }
    m_Changed.notify_all();
}

PassLedger::Outcome PassLedger::WaitFor(uint64_t pass, Deadline deadline) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    // A clean pass after the one waited for also took every line that one would have.
    (void)m_Changed.wait_until(lock, deadline, [&] { return !m_bRunning || m_nEnded >= pass; });
    if (m_nLastClean >= pass) return Outcome::kWroteAll;
    if (m_nEnded >= pass) return Outcome::kWroteSome;
    return m_bRunning ? Outcome::kTimedOut : Outcome::kNoTimer;
}

bool PassLedger::PauseUntil(Deadline deadline) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    (void)m_Changed.wait_until(lock, deadline, [&] { return !m_bRunning; });
    return m_bRunning;
}

}  // namespace Pellix
