// ExitMemory: what the library allocates at the end of a process whose other threads were
// stopped wherever they were (Windows ExitProcess).
//
// A thread stopped inside the C runtime's heap holds the heap's lock for ever: the first
// allocation of the end that needs it would hang the process (Wine) or have it ended at once,
// its lines unwritten (Windows). So from the moment that end begins, every allocation of the
// module comes from pages taken from the system (VirtualAlloc, mmap), which take no lock of the
// heap's, and nothing is given back: the process is ending.
#pragma once

#include <cstddef>

namespace Pellix {

// Memory handed out from system pages, one chunk after another, and never given back. Not
// thread-safe.
class ExitArena {
  public:
    // Chunks are taken this large, or as large as one allocation needs.
    static constexpr size_t kChunkBytes = size_t{1} << 20;

    constexpr ExitArena() = default;
    ExitArena(const ExitArena&) = delete;
    ExitArena& operator=(const ExitArena&) = delete;

    // `bytes` (0 counts as 1) aligned to `alignment` (a power of two); null when the system has
    // no pages left.
    void* Allocate(size_t bytes, size_t alignment);

  private:
    char* m_pNext = nullptr;
    char* m_pEnd = nullptr;
};

// `bytes` of zeroed, writable pages from the system, never given back; null when there are
// none.
char* SystemPages(size_t bytes);

// From now on the module's allocations come from one ExitArena, and its frees give nothing
// back. REQUIRES: no other thread of the process runs. Where the end of a process stops no
// thread (POSIX) there is no such end: allocations stay with the heap, which a library cannot
// replace for the whole process it is loaded into.
void BeginExitMemory();
// Whether BeginExitMemory was called: the other threads of the process were stopped, and what
// they held stays held.
bool ProcessEndBegun();
// The arena the module's allocation functions take memory from once the end began; null before
// (and always where there is no such end).
ExitArena* ExitMemoryArena();

}  // namespace Pellix
