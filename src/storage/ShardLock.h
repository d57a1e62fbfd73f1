// ShardLock: the lock of one shard of a storage's pending lines.
//
// A shard is nearly always taken by the one writer thread that keeps to it, for the few
// instructions that copy a line in, and otherwise by the flush for a moment. Its release is a
// plain store, not a read-modify-write: a locked instruction there would wait for the line
// just copied into the block to reach the cache, which costs a writer more than the rest of
// the lock. A thread that finds it held spins a little and then yields: the holder is either
// running (it is done within a line's copy) or was preempted (yielding lets it go on).
//
// Thread behaviour: a Lockable for std::unique_lock and std::lock_guard; not recursive.
#pragma once

#include <atomic>
#include <thread>

namespace Pellix {

class ShardLock {
  public:
    ShardLock() = default;
    ShardLock(const ShardLock&) = delete;
    ShardLock& operator=(const ShardLock&) = delete;

    bool try_lock() {
        return !m_bHeld.load(std::memory_order_relaxed) &&
               !m_bHeld.exchange(true, std::memory_order_acquire);
    }
    void lock() {
        for (unsigned spins = 0; !try_lock(); ++spins) {
            if (spins >= kSpinsBeforeYielding) std::this_thread::yield();
        }
    }
    void unlock() { m_bHeld.store(false, std::memory_order_release); }

  private:
    static constexpr unsigned kSpinsBeforeYielding = 64;
    std::atomic<bool> m_bHeld{false};
};

}  // namespace Pellix
