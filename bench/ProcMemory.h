// The process's resident memory as Linux reports it in /proc/self/status.
#pragma once

#include <cstdint>

namespace Pellix::Bench {

// Resident bytes now (VmRSS) and at the peak since the last ResetPeak (VmHWM); 0 where the
// system does not report them.
uint64_t ResidentBytes();
uint64_t PeakResidentBytes();

// Hands freed heap memory back to the system and restarts the peak at the present size.
void ResetPeak();

}  // namespace Pellix::Bench
