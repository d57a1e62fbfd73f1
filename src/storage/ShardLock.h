// ShardLock: the lock of one shard of a storage's pending lines.
//
// A shard is nearly always taken by the one writer thread that keeps to it, for the few
// instructions that copy a line in, and otherwise by the flush for a moment. Its release is a
// plain store, not a read-modify-write: a locked instruction there would wait for the line
// just copied into the block to reach the cache, which costs a writer more than the rest of
// the lock. A thread that finds it held spins a little, then yields, then sleeps in short
// steps: the holder is either running (it is done within a line's copy) or was preempted, and
// then the waiter leaves it the processor rather than spin on a machine with none to spare.
//
// Thread behaviour: a Lockable for std::unique_lock and std::lock_guard; not recursive.
#pragma once

#include <atomic>
#include <chrono>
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
        for (unsigned tries = 0; !try_lock(); ++tries) {
            if (tries >= kTriesBeforeSleeping) {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            } else if (tries >= kTriesBeforeYielding) {
                std::this_thread::yield();
            }
        }
    }
    void unlock() { m_bHeld.store(false, std::memory_order_release); }

  private:
    static constexpr unsigned kTriesBeforeYielding = 64;
    static constexpr unsigned kTriesBeforeSleeping = 192;
    std::atomic<bool> m_bHeld{false};
};

}  // namespace Pellix
