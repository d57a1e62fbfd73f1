#include "ProcMemory.h"

#include <malloc.h>

#include <cstdio>
#include <cstring>

namespace Pellix::Bench {
namespace {

uint64_t StatusKb(const char* key) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    uint64_t kb = 0;
    const size_t n = std::strlen(key);
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, key, n) == 0 && line[n] == ':') {
            unsigned long long v = 0;
            if (std::sscanf(line + n + 1, "%llu", &v) == 1) kb = v;
            break;
        }
    }
    std::fclose(f);
    return kb;
}

}  // namespace

uint64_t ResidentBytes() { return StatusKb("VmRSS") * 1024; }
uint64_t PeakResidentBytes() { return StatusKb("VmHWM") * 1024; }

void ResetPeak() {
    malloc_trim(0);
    // "5" resets VmHWM to the present resident size (Linux 4.0 and later).
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

}  // namespace Pellix::Bench
