// ITimerThreadRunnable: the work a CTimerThread calls once every period.
#pragma once

#include <cstdint>

namespace Pellix {

class ITimerThreadRunnable {
  public:
    virtual ~ITimerThreadRunnable() = default;
    // One pass of periodic work, on the timer's thread. A negative result ends the timer;
    // an exception is swallowed by the timer, which keeps running.
    virtual int32_t Run() = 0;
};

}  // namespace Pellix
