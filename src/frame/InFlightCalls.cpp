// InFlightCalls: a slot per calling thread, marked while the thread is inside a call.
#include "frame/InFlightCalls.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/ThreadLocal.h"

namespace Pellix {

namespace {

// A slot's word: in the high 32 bits the ticket of the thread that holds the slot (0: free), in
// the low 32 bits the count of that slot's entries and exits, odd while its thread is inside a
// call. Only the holder changes the count; a claim changes the ticket, and only of a slot whose
// count is even.
constexpr uint64_t kCountMask = 0xFFFFFFFFu;

struct alignas(64) Slot {
    std::atomic<uint64_t> word{0};
    // The word as the last search for a free slot saw it (guarded by the pool's mutex); a slot
    // still at that word has seen no call since and may be taken over.
    uint64_t seen = 0;
};

// `seen` of a slot just claimed: no word equals it, so the slot is not taken over before its
// new holder had a search's time to enter.
constexpr uint64_t kJustClaimed = ~uint64_t{0};

}  // namespace

// The calling thread's slot. Trivially destructible, so nothing of the library runs when the
// thread ends.
struct InFlightCalls::ThreadSlot {
    uint64_t owner = 0;  // id of the InFlightCalls the slot belongs to; 0: none
    std::atomic<uint64_t>* word = nullptr;
    uint64_t left = 0;   // the word as this thread last left it
    unsigned depth = 0;  // Scopes of this thread now open
};

namespace {

thread_local InFlightCalls::ThreadSlot t_slot;

PELLIX_THREAD_OBJECT InFlightCalls::ThreadSlot& CallingThreadSlot() { return t_slot; }

uint64_t NextId() {
    static std::atomic<uint64_t> next{0};
    return ++next;
}

}  // namespace

struct InFlightCalls::Pool {
    std::mutex mutex;         // guards slots (their growth and `seen`) and nextTicket
    std::deque<Slot> slots;   // never shrinks, so the threads' pointers stay valid
    uint32_t nextTicket = 0;  // the last ticket handed out

    // A slot for the calling thread: a free one, one whose holder has made no call since the
    // last search, or a new one. REQUIRES: mutex held.
    void Claim(ThreadSlot* thread) {
        uint32_t ticket = ++nextTicket;
        if (ticket == 0) ticket = ++nextTicket;
        const uint64_t holder = uint64_t{ticket} << 32;
        for (Slot& slot : slots) {
            uint64_t word = slot.word.load(std::memory_order_acquire);
            const bool inside = (word & 1) != 0;
            const bool unused = (word >> 32) == 0 || word == slot.seen;
            if (inside || !unused) {
                slot.seen = word;
                continue;
            }
            // Fails only when the holder entered meanwhile.
            const uint64_t claimed = holder | (word & kCountMask);
            if (slot.word.compare_exchange_strong(word, claimed)) {
                slot.seen = kJustClaimed;
                Hand(slot, claimed, thread);
                return;
            }
            slot.seen = word;
        }
        Slot& fresh = slots.emplace_back();
        fresh.word.store(holder, std::memory_order_relaxed);
        fresh.seen = kJustClaimed;
        Hand(fresh, holder, thread);
    }

    static void Hand(Slot& slot, uint64_t word, ThreadSlot* thread) {
        thread->word = &slot.word;
        thread->left = word;
    }
};

InFlightCalls::InFlightCalls() : m_pPool(std::make_unique<Pool>()), m_nId(NextId()) {}

InFlightCalls::~InFlightCalls() = default;

InFlightCalls::Scope::Scope(const InFlightCalls& calls) : m_pThread(&CallingThreadSlot()) {
    ThreadSlot& thread = *m_pThread;
    if (thread.depth != 0) {
        ++thread.depth;
        return;
    }
    for (;;) {
        if (thread.owner == calls.m_nId) {
            uint64_t left = thread.left;
            // Sequentially consistent, like the registry's unpublishing and its lookups: a
            // wait that finds this slot outside a call has unpublished before this entry, so
            // the lookups after it cannot find what was unpublished.
            if (thread.word->compare_exchange_strong(left, left + 1, std::memory_order_seq_cst,
                                                     std::memory_order_relaxed)) {
                thread.left = left + 1;
                thread.depth = 1;
                return;
            }
        }
        // No slot here yet, or it was taken over while this thread made no call.
        std::lock_guard<std::mutex> lock(calls.m_pPool->mutex);
        calls.m_pPool->Claim(&thread);
        thread.owner = calls.m_nId;
    }
}

InFlightCalls::Scope::~Scope() {
    ThreadSlot& thread = *m_pThread;
    if (--thread.depth != 0) return;
    thread.left += 1;
    thread.word->store(thread.left, std::memory_order_release);
}

void InFlightCalls::WaitForCallsInProgress() const {
    (void)WaitForCallsInProgress(std::chrono::steady_clock::time_point::max());
}

bool InFlightCalls::WaitForCallsInProgress(std::chrono::steady_clock::time_point deadline) const {
    // A thread claiming its first slot waits meanwhile; no thread inside a call takes the lock.
    std::lock_guard<std::mutex> lock(m_pPool->mutex);
    for (const Slot& slot : m_pPool->slots) {
        const uint64_t word = slot.word.load(std::memory_order_seq_cst);
        if ((word & 1) == 0) continue;
        // Any change of the word is that call's end: no claim takes a slot inside a call.
        for (unsigned spins = 0; slot.word.load(std::memory_order_acquire) == word; ++spins) {
            if (spins < 64) {
                std::this_thread::yield();
            } else if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        }
    }
    return true;
}

void InFlightCalls::LockForFork() { m_pPool->mutex.lock(); }

void InFlightCalls::UnlockAfterFork() { m_pPool->mutex.unlock(); }

void InFlightCalls::ForgetOtherThreadsAfterFork() {
    const std::atomic<uint64_t>* const own = t_slot.owner == m_nId ? t_slot.word : nullptr;
    for (Slot& slot : m_pPool->slots) {
        if (&slot.word == own) continue;
        uint64_t count = slot.word.load(std::memory_order_relaxed) & kCountMask;
        if ((count & 1) != 0) ++count;
        slot.word.store(count, std::memory_order_relaxed);
        slot.seen = 0;
    }
}

}  // namespace Pellix
