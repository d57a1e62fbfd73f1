// The system pages of ExitMemory on POSIX; the end of a process stops no thread here.
#include <sys/mman.h>

#include "platform/ExitMemory.h"

namespace Pellix {

char* SystemPages(size_t bytes) {
    void* const pages =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return pages == MAP_FAILED ? nullptr : static_cast<char*>(pages);
}

void BeginExitMemory() {}

bool ProcessEndBegun() { return false; }

ExitArena* ExitMemoryArena() { return nullptr; }

}  // namespace Pellix
