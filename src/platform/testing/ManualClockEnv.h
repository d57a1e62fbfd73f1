// ManualClockEnv: an Env whose clock moves only when the test moves it. The wall clock, the
// local time (a fixed UTC offset in portable arithmetic) and the time that timed waits measure
// are the test's; everything else goes to the wrapped Env.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/testing/EnvWrapper.h"

namespace Pellix {

// A local time from its calendar fields (isDst -1: left to the conversion).
inline LocalTime MakeLocalTime(int year, int month, int day, int hour = 0, int minute = 0,
                               int second = 0, int millisecond = 0) {
    LocalTime local;
    local.year = year;
    local.month = month;
    local.day = day;
    local.hour = hour;
    local.minute = minute;
    local.second = second;
    local.millisecond = millisecond;
    return local;
}

struct ManualClockState;

// Two clocks, as a system has them: the wall clock (Now, and local time from it) and the steady
// time that TimedEvent waits measure. Setting the wall clock leaves the steady time where it is;
// Advance moves both, as time passing does. ToLocal and FromLocal convert with the fixed UTC
// offset (isDst 0), the same on every platform; FromLocal normalises out-of-range fields the
// way mktime does (month 13 is January of the next year, day 0 the last day of the month
// before). All methods are safe to call from several threads at once.
class ManualClockEnv : public EnvWrapper {
  public:
    // Starts at the wrapped Env's present moment, UTC offset 0. `target` must outlive this
    // object and every event it made.
    explicit ManualClockEnv(Env* target = Env::Default());
    ~ManualClockEnv() override;
    ManualClockEnv(const ManualClockEnv&) = delete;
    ManualClockEnv& operator=(const ManualClockEnv&) = delete;

    // Sets the wall clock.
    void SetNow(WallTime now);
    // Sets the wall clock to the moment that is this local time under the current offset.
    void SetLocalNow(int year, int month, int day, int hour, int minute, int second,
                     int millisecond = 0);
    // Lets `milliseconds` pass: the wall clock moves by them (negative moves it back, as a
    // clock set back does) and timed waits see them pass (none when negative).
    void Advance(int64_t milliseconds);
    // Local time = UTC + `seconds` (default 0). Keeps the moment of Now().
    void SetUtcOffset(int64_t seconds);

    // For a test that steps a thread waiting on this clock's events, a timer. Both wait up to
    // ten seconds of real time and return false when that ran out.
    // Waits until a timed wait is in progress.
    bool AwaitTimedWait();
    // Waits until a timed wait is in progress, lets time pass up to its deadline, then waits
    // until a wait is in progress again whose deadline lies ahead, which for a timer means its
    // pass is done.
    bool AdvanceToNextDeadline();

    WallTime Now() override;
    Status ToLocal(int64_t seconds, LocalTime* local) override;
    Status FromLocal(const LocalTime& local, int64_t* seconds) override;
    uint64_t LocalTimeRules() override;
    std::unique_ptr<TimedEvent> NewTimedEvent() override;

  private:
    // Shared with the events this clock made.
    std::shared_ptr<ManualClockState> m_pState;
};

}  // namespace Pellix
