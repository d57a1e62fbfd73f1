// SharedMutex: the reader/writer lock of the storage registry, a slim reader/writer lock on
// Windows. It meets the standard's SharedMutex requirements, so std::shared_lock and
// std::unique_lock work with it, and is a capability for clang's -Wthread-safety
// (ThreadAnnotations.h).
//
// Not recursive; a thread holding it in one mode must not take it again. The try forms never
// wait, also not for a holder that will never release it.
#pragma once

#include <memory>

#include "platform/ThreadAnnotations.h"

namespace Pellix {

class PELLIX_CAPABILITY("shared mutex") SharedMutex {
  public:
    SharedMutex();
    ~SharedMutex();
    SharedMutex(const SharedMutex&) = delete;
    SharedMutex& operator=(const SharedMutex&) = delete;

    void lock() PELLIX_ACQUIRE();
    bool try_lock() PELLIX_TRY_ACQUIRE(true);
    void unlock() PELLIX_RELEASE();

    void lock_shared() PELLIX_ACQUIRE_SHARED();
    bool try_lock_shared() PELLIX_TRY_ACQUIRE_SHARED(true);
    void unlock_shared() PELLIX_RELEASE_SHARED();

  private:
    struct Impl;  // the system's lock (posix/, win32/)
    std::unique_ptr<Impl> m_pImpl;
};

}  // namespace Pellix
