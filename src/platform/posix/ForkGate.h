// ForkGate: a shared/exclusive lock whose exclusive side is a fork's. Threads making, holding,
// mapping or closing descriptors of held files pass it shared, side by side; a fork's prepare
// handler closes it (waits until every holder left, and new ones wait), holds it across the
// fork, and both sides open it again.
//
// Fork-safe by construction: no condition variable (a child's copy of one with waiters of the
// parent's threads could hang it), only a mutex that the forking thread itself holds across
// the fork, as the standard mutex may be unlocked in the child, and a count of holders, which
// is zero at the fork. The fork waits for the holders by polling: holders stay inside only for
// a few system calls, and forks are rare.
//
// Thread behaviour: every method may be called from any thread at once; a thread holding the
// gate shared must not pass it again, nor fork.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <thread>

#include "platform/ThreadAnnotations.h"

namespace Pellix {

class PELLIX_CAPABILITY("fork gate") ForkGate {
  public:
    ForkGate() = default;
    ForkGate(const ForkGate&) = delete;
    ForkGate& operator=(const ForkGate&) = delete;

    // Waits while a fork is prepared.
    void lock_shared() PELLIX_ACQUIRE_SHARED() {
        std::lock_guard<std::mutex> entry(m_Entry);
        m_nHolders.fetch_add(1, std::memory_order_relaxed);
    }
    // Never waits, also not for a fork's thread that was stopped inside the gate.
    bool try_lock_shared() PELLIX_TRY_ACQUIRE_SHARED(true) {
        std::unique_lock<std::mutex> entry(m_Entry, std::try_to_lock);
        if (!entry.owns_lock()) return false;
        m_nHolders.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    // What the holder did inside happens before the fork that waited for it.
    void unlock_shared() PELLIX_RELEASE_SHARED() {
        m_nHolders.fetch_sub(1, std::memory_order_release);
    }

    // A fork's prepare handler: returns once no thread is inside, and none can enter until one
    // of the after handlers opens the gate again.
    void CloseForFork() PELLIX_ACQUIRE() {
        m_Entry.lock();
        while (m_nHolders.load(std::memory_order_acquire) != 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }
    void OpenAfterFork() PELLIX_RELEASE() { m_Entry.unlock(); }

  private:
    std::mutex m_Entry;  // held by a fork from CloseForFork to OpenAfterFork
    std::atomic<size_t> m_nHolders{0};
};

// Holds a ForkGate shared for its scope.
class PELLIX_SCOPED_CAPABILITY SharedGateHold {
  public:
    explicit SharedGateHold(ForkGate& gate) PELLIX_ACQUIRE_SHARED(gate) : m_Gate(gate) {
        m_Gate.lock_shared();
    }
    ~SharedGateHold() PELLIX_RELEASE() { m_Gate.unlock_shared(); }
    SharedGateHold(const SharedGateHold&) = delete;
    SharedGateHold& operator=(const SharedGateHold&) = delete;

  private:
    ForkGate& m_Gate;
};

}  // namespace Pellix
