// The program's allocation functions, replaced by ones that refuse what a test asks, so that
// the library's own allocations meet the refusal too. Defines the replacements: include it in
// exactly one source file of a test program.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace Pellix {

// Says whether an allocation of `bytes` is refused; null while none is.
using AllocationRefusal = bool (*)(size_t bytes);
inline std::atomic<AllocationRefusal> g_RefuseAllocation{nullptr};

// While it lives, the allocations that `refuse` names fail.
class RefusedAllocations {
  public:
    explicit RefusedAllocations(AllocationRefusal refuse) { g_RefuseAllocation.store(refuse); }
    ~RefusedAllocations() { g_RefuseAllocation.store(nullptr); }
    RefusedAllocations(const RefusedAllocations&) = delete;
    RefusedAllocations& operator=(const RefusedAllocations&) = delete;
};

inline void* AllocateUnlessRefused(size_t n) {
    const AllocationRefusal refuse = g_RefuseAllocation.load(std::memory_order_relaxed);
    if (refuse != nullptr && refuse(n)) throw std::bad_alloc();
    void* const p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

inline void* AllocateUnlessRefusedOrNull(size_t n) noexcept {
    try {
        return AllocateUnlessRefused(n);
    } catch (...) {
        return nullptr;
    }
}

// Over-aligned objects: malloc'd room, the aligned place in it, and the room's start just
// before that place, for the free.
inline void* AllocateAlignedUnlessRefused(size_t n, std::align_val_t alignment) {
    const size_t align = static_cast<size_t>(alignment);
    void* const room = AllocateUnlessRefused(n + align + sizeof(void*));
    const uintptr_t place =
        (reinterpret_cast<uintptr_t>(room) + sizeof(void*) + align - 1) & ~(uintptr_t{align} - 1);
    reinterpret_cast<void**>(place)[-1] = room;
    return reinterpret_cast<void*>(place);
}

inline void* AllocateAlignedUnlessRefusedOrNull(size_t n, std::align_val_t alignment) noexcept {
    try {
        return AllocateAlignedUnlessRefused(n, alignment);
    } catch (...) {
        return nullptr;
    }
}

inline void FreeAligned(void* p) noexcept {
    if (p != nullptr) std::free(static_cast<void**>(p)[-1]);
}

}  // namespace Pellix

// They pair operator new with malloc and operator delete with free, on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
#define PELLIX_TEST_EXPORT __attribute__((visibility("default")))
PELLIX_TEST_EXPORT void* operator new(size_t n) { return Pellix::AllocateUnlessRefused(n); }
PELLIX_TEST_EXPORT void* operator new[](size_t n) { return Pellix::AllocateUnlessRefused(n); }
PELLIX_TEST_EXPORT void* operator new(size_t n, const std::nothrow_t&) noexcept {
    return Pellix::AllocateUnlessRefusedOrNull(n);
}
PELLIX_TEST_EXPORT void* operator new[](size_t n, const std::nothrow_t&) noexcept {
    return Pellix::AllocateUnlessRefusedOrNull(n);
}
PELLIX_TEST_EXPORT void operator delete(void* p) noexcept { std::free(p); }
PELLIX_TEST_EXPORT void operator delete[](void* p) noexcept { std::free(p); }
PELLIX_TEST_EXPORT void operator delete(void* p, size_t) noexcept { std::free(p); }
PELLIX_TEST_EXPORT void operator delete[](void* p, size_t) noexcept { std::free(p); }
PELLIX_TEST_EXPORT void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
PELLIX_TEST_EXPORT void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
PELLIX_TEST_EXPORT void* operator new(size_t n, std::align_val_t a) {
    return Pellix::AllocateAlignedUnlessRefused(n, a);
}
PELLIX_TEST_EXPORT void* operator new[](size_t n, std::align_val_t a) {
    return Pellix::AllocateAlignedUnlessRefused(n, a);
}
PELLIX_TEST_EXPORT void* operator new(size_t n, std::align_val_t a,
                                      const std::nothrow_t&) noexcept {
    return Pellix::AllocateAlignedUnlessRefusedOrNull(n, a);
}
PELLIX_TEST_EXPORT void* operator new[](size_t n, std::align_val_t a,
                                        const std::nothrow_t&) noexcept {
    return Pellix::AllocateAlignedUnlessRefusedOrNull(n, a);
}
PELLIX_TEST_EXPORT void operator delete(void* p, std::align_val_t) noexcept {
    Pellix::FreeAligned(p);
}
PELLIX_TEST_EXPORT void operator delete[](void* p, std::align_val_t) noexcept {
    Pellix::FreeAligned(p);
}
PELLIX_TEST_EXPORT void operator delete(void* p, size_t, std::align_val_t) noexcept {
    Pellix::FreeAligned(p);
}
PELLIX_TEST_EXPORT void operator delete[](void* p, size_t, std::align_val_t) noexcept {
    Pellix::FreeAligned(p);
}
PELLIX_TEST_EXPORT void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    Pellix::FreeAligned(p);
}
PELLIX_TEST_EXPORT void operator delete[](void* p, std::align_val_t,
                                          const std::nothrow_t&) noexcept {
    Pellix::FreeAligned(p);
}
