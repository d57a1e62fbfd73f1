// The allocation functions of Pellix.dll, which the end of a process that stopped the other
// threads turns to ExitMemory. The C and C++ runtimes and winpthread are linked into the DLL,
// so every allocation of its code, theirs included, comes through here. Only the DLL has them:
// a program that links the library's objects keeps its own.
#include <malloc.h>

#include <cstdlib>
#include <new>

#include "platform/ExitMemory.h"

namespace Pellix {

namespace {

constexpr size_t kDefaultAlignment = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

// Null only when no memory can be had (the new handler, if any, found none either).
void* Allocate(size_t bytes, size_t alignment) {
    if (ExitArena* const arena = ExitMemoryArena()) return arena->Allocate(bytes, alignment);
    if (bytes == 0) bytes = 1;
    for (;;) {
        void* const memory =
            alignment <= kDefaultAlignment ? std::malloc(bytes) : _aligned_malloc(bytes, alignment);
        if (memory != nullptr) return memory;
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) return nullptr;
        handler();
    }
}

void* AllocateOrThrow(size_t bytes, size_t alignment) {
    void* const memory = Allocate(bytes, alignment);
    if (memory == nullptr) throw std::bad_alloc();
    return memory;
}

void Free(void* memory, size_t alignment) {
    // Memory of the heap's is never given back once the end began: that needs the heap's lock.
    if (memory == nullptr || ExitMemoryArena() != nullptr) return;
    if (alignment <= kDefaultAlignment) {
        std::free(memory);
    } else {
        _aligned_free(memory);
    }
}

size_t AlignmentOf(std::align_val_t alignment) { return static_cast<size_t>(alignment); }

}  // namespace

}  // namespace Pellix

using Pellix::AlignmentOf;
using Pellix::kDefaultAlignment;

void* operator new(std::size_t bytes) { return Pellix::AllocateOrThrow(bytes, kDefaultAlignment); }
void* operator new[](std::size_t bytes) {
    return Pellix::AllocateOrThrow(bytes, kDefaultAlignment);
}
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
    return Pellix::Allocate(bytes, kDefaultAlignment);
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
    return Pellix::Allocate(bytes, kDefaultAlignment);
}
void* operator new(std::size_t bytes, std::align_val_t alignment) {
    return Pellix::AllocateOrThrow(bytes, AlignmentOf(alignment));
}
void* operator new[](std::size_t bytes, std::align_val_t alignment) {
    return Pellix::AllocateOrThrow(bytes, AlignmentOf(alignment));
}
void* operator new(std::size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return Pellix::Allocate(bytes, AlignmentOf(alignment));
}
void* operator new[](std::size_t bytes, std::align_val_t alignment,
                     const std::nothrow_t&) noexcept {
    return Pellix::Allocate(bytes, AlignmentOf(alignment));
}

void operator delete(void* memory) noexcept { Pellix::Free(memory, kDefaultAlignment); }
void operator delete[](void* memory) noexcept { Pellix::Free(memory, kDefaultAlignment); }
void operator delete(void* memory, std::size_t) noexcept {
    Pellix::Free(memory, kDefaultAlignment);
}
void operator delete[](void* memory, std::size_t) noexcept {
    Pellix::Free(memory, kDefaultAlignment);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
    Pellix::Free(memory, kDefaultAlignment);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    Pellix::Free(memory, kDefaultAlignment);
}
void operator delete(void* memory, std::align_val_t alignment) noexcept {
    Pellix::Free(memory, AlignmentOf(alignment));
}
void operator delete[](void* memory, std::align_val_t alignment) noexcept {
    Pellix::Free(memory, AlignmentOf(alignment));
}
void operator delete(void* memory, std::size_t, std::align_val_t alignment) noexcept {
    Pellix::Free(memory, AlignmentOf(alignment));
}
void operator delete[](void* memory, std::size_t, std::align_val_t alignment) noexcept {
    Pellix::Free(memory, AlignmentOf(alignment));
}
void operator delete(void* memory, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    Pellix::Free(memory, AlignmentOf(alignment));
}
void operator delete[](void* memory, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    Pellix::Free(memory, AlignmentOf(alignment));
}
