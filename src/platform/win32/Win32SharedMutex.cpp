// SharedMutex on Windows: a slim reader/writer lock, which needs no allocation of its own and
// no cleanup, and whose try forms are plain atomic attempts.
#include "platform/SharedMutex.h"
#include "platform/win32/WindowsInclude.h"

namespace Pellix {

struct SharedMutex::Impl {
    SRWLOCK lock = SRWLOCK_INIT;
};

SharedMutex::SharedMutex() : m_pImpl(std::make_unique<Impl>()) {}
SharedMutex::~SharedMutex() = default;

void SharedMutex::lock() { AcquireSRWLockExclusive(&m_pImpl->lock); }
bool SharedMutex::try_lock() { return TryAcquireSRWLockExclusive(&m_pImpl->lock) != 0; }
void SharedMutex::unlock() { ReleaseSRWLockExclusive(&m_pImpl->lock); }

void SharedMutex::lock_shared() { AcquireSRWLockShared(&m_pImpl->lock); }
bool SharedMutex::try_lock_shared() { return TryAcquireSRWLockShared(&m_pImpl->lock) != 0; }
void SharedMutex::unlock_shared() { ReleaseSRWLockShared(&m_pImpl->lock); }

}  // namespace Pellix
