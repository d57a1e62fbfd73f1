// ResidentMemory: the test process's resident memory, where the system tells it.
#pragma once

namespace Pellix {

// Resident memory in KiB from /proc/self/status on Linux; 0 where it cannot be had (Windows).
long ResidentKiB();

}  // namespace Pellix
