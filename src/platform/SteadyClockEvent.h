// SteadyClockEvent: the real Envs' TimedEvent, timed by the system's steady clock.
#pragma once

#include <cstdint>

#include "platform/Env.h"
#include "platform/Mutex.h"

namespace Pellix {

class SteadyClockEvent final : public TimedEvent {
  public:
    void Set() override PELLIX_EXCLUDES(m_Mutex);
    bool Wait(uint32_t milliseconds) override PELLIX_EXCLUDES(m_Mutex);

  private:
    Mutex m_Mutex;
    CondVar m_Changed;
    bool m_bSet PELLIX_GUARDED_BY(m_Mutex) = false;
};

}  // namespace Pellix
