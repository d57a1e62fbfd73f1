// SteadyClockEvent: a flag and a condition variable.
#include "platform/SteadyClockEvent.h"

#include <chrono>

namespace Pellix {

void SteadyClockEvent::Set() {
    {
        MutexLock lock(m_Mutex);
        m_bSet = true;
    }
    m_Changed.NotifyAll();
}

bool SteadyClockEvent::Wait(uint32_t milliseconds) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    MutexLock lock(m_Mutex);
    while (!m_bSet) {
        if (!m_Changed.WaitUntil(m_Mutex, deadline)) break;
    }
    const bool set = m_bSet;
    m_bSet = false;
    return set;
}

}  // namespace Pellix
