// A cheap per-call clock and the statistics of a set of call times.
//
// On x86 the clock reads the time-stamp counter (a few nanoseconds), calibrated once against
// the steady clock; elsewhere it is the steady clock itself.
#pragma once

#include <cstdint>
#include <vector>

namespace Pellix::Bench {

class CallClock {
  public:
    static uint64_t Now();
    static double NsPerTick();
};

// Median, tail percentiles, mean and longest of call times, in nanoseconds.
struct CallStats {
    double median = 0;
    double p99 = 0;
    double p999 = 0;
    double mean = 0;
    double max = 0;
    uint64_t calls = 0;
};

// Sorts `ticks` (call times in clock ticks) and summarises them.
CallStats Summarise(std::vector<uint32_t>& ticks);

// Busy-waits until the clock reads at least `until`.
void SpinUntil(uint64_t until);

}  // namespace Pellix::Bench
