// Mutex, MutexLock and CondVar: the standard mutex and condition variable, annotated so that
// clang's -Wthread-safety checks every member a mutex guards (ThreadAnnotations.h).
//
// A CondVar waits on a Mutex its caller holds; callers write the wait loop around their own
// condition, where the analysis sees the guarded members read under the lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/ThreadAnnotations.h"

namespace Pellix {

// Not recursive. lock() may throw std::system_error, as std::mutex does.
class PELLIX_CAPABILITY("mutex") Mutex {
  public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() PELLIX_ACQUIRE() { m_Mutex.lock(); }
    bool try_lock() PELLIX_TRY_ACQUIRE(true) { return m_Mutex.try_lock(); }
    void unlock() PELLIX_RELEASE() { m_Mutex.unlock(); }

  private:
    friend class CondVar;
    std::mutex m_Mutex;
};

// Holds a Mutex for its scope.
class PELLIX_SCOPED_CAPABILITY MutexLock {
  public:
    explicit MutexLock(Mutex& mutex) PELLIX_ACQUIRE(mutex) : m_Mutex(mutex) { m_Mutex.lock(); }
    ~MutexLock() PELLIX_RELEASE() { m_Mutex.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

  private:
    Mutex& m_Mutex;
};

class CondVar {
  public:
    CondVar() = default;
    CondVar(const CondVar&) = delete;
    CondVar& operator=(const CondVar&) = delete;

    // Releases `mutex` while waiting and holds it again on return: after a notification, a
    // spurious wake-up, or when `deadline` has passed (false then).
    template <class Clock, class Duration>
    bool WaitUntil(Mutex& mutex, const std::chrono::time_point<Clock, Duration>& deadline)
        PELLIX_REQUIRES(mutex) {
        std::unique_lock<std::mutex> held(mutex.m_Mutex, std::adopt_lock);
        const std::cv_status status = m_Condition.wait_until(held, deadline);
        held.release();  // the caller's MutexLock unlocks it
        return status == std::cv_status::no_timeout;
    }

    // As WaitUntil, without a deadline.
    void Wait(Mutex& mutex) PELLIX_REQUIRES(mutex) {
        std::unique_lock<std::mutex> held(mutex.m_Mutex, std::adopt_lock);
        m_Condition.wait(held);
        held.release();
    }

    void NotifyAll() { m_Condition.notify_all(); }

  private:
    std::condition_variable m_Condition;
};

}  // namespace Pellix
