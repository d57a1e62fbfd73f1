// SharedMutex: the reader/writer lock of the storage registry, a slim reader/writer lock on
// Windows. It meets the standard's SharedMutex requirements, so std::shared_lock and
// std::unique_lock work with it.
//
// Not recursive; a thread holding it in one mode must not take it again. The try forms never
// wait, also not for a holder that will never release it.
#pragma once

#include <memory>

namespace Pellix {

class SharedMutex {
  public:
    SharedMutex();
    ~SharedMutex();
    SharedMutex(const SharedMutex&) = delete;
    SharedMutex& operator=(const SharedMutex&) = delete;

    void lock();
    bool try_lock();
    void unlock();

    void lock_shared();
    bool try_lock_shared();
    void unlock_shared();

  private:
    struct Impl;  // the system's lock (posix/, win32/)
    std::unique_ptr<Impl> m_pImpl;
};

}  // namespace Pellix
