// InFlightCalls: the calls that may still hold what the storage registry handed out, so that
// what the registry retires is freed only once no such call can reach it.
//
// A thread marks a slot of its own (one cache line) while it is inside such a call: entering
// and leaving write nothing that another running thread writes, so writers on different threads
// share no cache line for it. A thread claims a slot at its first call and keeps it while it
// goes on calling; a slot whose thread has made no call since the previous search for a free
// one is taken over by the next thread that needs one (its old owner claims another at its next
// call), so the slots of ended threads are reused without any hook at thread exit.
//
// Thread behaviour: Scopes may be entered on any thread, nested too (nested Scopes of one
// object). WaitForCallsInProgress may be called from any thread that is not inside a Scope of
// the same object.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace Pellix {

class InFlightCalls {
  public:
    // A thread's place among the slots (defined where they are).
    struct ThreadSlot;

    InFlightCalls();
    ~InFlightCalls();
    InFlightCalls(const InFlightCalls&) = delete;
    InFlightCalls& operator=(const InFlightCalls&) = delete;

    // Marks the calling thread inside a call from construction to destruction. What the
    // registry publishes while a Scope lives and the thread finds stays valid until the Scope
    // ends.
    class Scope {
      public:
        explicit Scope(const InFlightCalls& calls);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        ThreadSlot* const m_pThread;  // the calling thread's, which it ends on too
    };

    // Returns once every call that was inside a Scope when it was called has left it. Calls
    // entered meanwhile are not waited for: what was unpublished before this call began is out
    // of their reach.
    void WaitForCallsInProgress() const;
    // WaitForCallsInProgress until `deadline` at the latest: true when every such call has
    // left its Scope, false when one was still inside at the deadline. A later wait waits for
    // that one again, among the calls inside a Scope when it begins.
    bool WaitForCallsInProgress(std::chrono::steady_clock::time_point deadline) const;

    // For the child of a fork, whose only thread is the caller: the slots of the parent's other
    // threads are free and outside any call, so nothing waits for threads that do not exist
    // here. The pool's lock must be held (LockForFork) across the fork.
    void ForgetOtherThreadsAfterFork();
    // Holds the pool's lock across a fork, so the child finds it free and the slots whole.
    void LockForFork();
    void UnlockAfterFork();

  private:
    struct Pool;
    std::unique_ptr<Pool> m_pPool;
    // Told apart from every other object's, also one at the same address later: a thread
    // whose slot belongs to another object claims one here without touching the old one.
    const uint64_t m_nId;
};

}  // namespace Pellix
