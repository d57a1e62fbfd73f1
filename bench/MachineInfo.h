// What the report says of the machine: its processors, memory and kernel, the file system the
// cases write to, and how busy the machine was.
#pragma once

#include <cstdint>
#include <string>

namespace Pellix::Bench {

// The cores this process may run on (its affinity).
int UsableCores();

// "15 cores (of 15 online), <processor>, 23 GiB, Linux <release>, log folders on ext4 (/tmp)".
std::string DescribeMachine(const std::string& logFolderParent);

// The machine's busy and total processor time so far, in seconds (from /proc/stat).
struct CpuTime {
    double busy = 0;
    double total = 0;
};
CpuTime MachineCpuTime();

// The 1-, 5- and 15-minute load averages, as /proc/loadavg gives them.
std::string LoadAverages();

}  // namespace Pellix::Bench
