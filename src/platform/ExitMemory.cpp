// ExitArena: a bump allocator over chunks of system pages.
#include "platform/ExitMemory.h"

#include <cstdint>

namespace Pellix {

void* ExitArena::Allocate(size_t bytes, size_t alignment) {
    if (bytes == 0) bytes = 1;
    const auto aligned = [alignment](char* at) {
        const uintptr_t address = reinterpret_cast<uintptr_t>(at);
        return reinterpret_cast<char*>((address + alignment - 1) & ~uintptr_t{alignment - 1});
    };
    char* at = m_pNext != nullptr ? aligned(m_pNext) : nullptr;
    if (at == nullptr || at > m_pEnd || static_cast<size_t>(m_pEnd - at) < bytes) {
        // A new chunk; what is left of the last one is passed over.
        if (bytes > SIZE_MAX - alignment) return nullptr;
        const size_t need = bytes + alignment;
        const size_t chunk = need > kChunkBytes ? need : kChunkBytes;
        char* const pages = SystemPages(chunk);
        if (pages == nullptr) return nullptr;
        m_pEnd = pages + chunk;
        at = aligned(pages);
    }
    m_pNext = at + bytes;
    return at;
}

}  // namespace Pellix
