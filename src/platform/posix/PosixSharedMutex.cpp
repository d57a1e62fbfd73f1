// SharedMutex on POSIX: the standard library's, over the pthread reader/writer lock.
#include <shared_mutex>

#include "platform/SharedMutex.h"

namespace Pellix {

struct SharedMutex::Impl {
    std::shared_mutex lock;
};

SharedMutex::SharedMutex() : m_pImpl(std::make_unique<Impl>()) {}
SharedMutex::~SharedMutex() = default;

void SharedMutex::lock() { m_pImpl->lock.lock(); }
bool SharedMutex::try_lock() { return m_pImpl->lock.try_lock(); }
void SharedMutex::unlock() { m_pImpl->lock.unlock(); }

void SharedMutex::lock_shared() { m_pImpl->lock.lock_shared(); }
bool SharedMutex::try_lock_shared() { return m_pImpl->lock.try_lock_shared(); }
void SharedMutex::unlock_shared() { m_pImpl->lock.unlock_shared(); }

}  // namespace Pellix
