// ExitMemory on Windows: its system pages, and the arena the module's allocation functions
// (module/Win32AllocationFunctions.cpp) turn to once the end of the process began.
#include <atomic>

#include "platform/ExitMemory.h"
#include "platform/win32/WindowsInclude.h"

namespace Pellix {

namespace {

// Set once, by the end of the process, and never cleared.
std::atomic<bool> theExitBegun{false};
ExitArena theExitArena;

}  // namespace

char* SystemPages(size_t bytes) {
    return static_cast<char*>(
        VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}

void BeginExitMemory() { theExitBegun.store(true); }

bool ProcessEndBegun() {
    // Read by the thread that began it, or by one that runs before it.
    return theExitBegun.load(std::memory_order_relaxed);
}

ExitArena* ExitMemoryArena() { return ProcessEndBegun() ? &theExitArena : nullptr; }

}  // namespace Pellix
