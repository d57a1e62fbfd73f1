// ResidentMemory: read from /proc on Linux through iostreams.
#include "support/ResidentMemory.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace Pellix {

long ResidentKiB() {
#ifdef _WIN32
    // Under Wine /proc describes the emulator, not this process.
    return 0;
#else
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmRSS:") == 0) return std::atol(line.c_str() + 6);
    }
    return 0;
#endif
}

}  // namespace Pellix
