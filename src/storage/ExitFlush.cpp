// CLogStorage::TryFinalFlush: the last flush of a process whose other threads were stopped.
#include <mutex>

#include "storage/CLogStorage.h"

namespace Pellix {

bool CLogStorage::TryFinalFlush() {
    {
        // A lock held now belongs to a stopped thread and is never released: waiting for it
        // would hang the process's end, and what it guards may be half changed.
        std::unique_lock<std::mutex> flushLock(m_FlushMutex, std::try_to_lock);
        if (!flushLock.owns_lock()) return false;
        std::unique_lock<std::mutex> queueLock(m_QueueMutex, std::try_to_lock);
        if (!queueLock.owns_lock()) return false;
        for (Shard& shard : m_Shards) {
            std::unique_lock<std::mutex> shardLock(shard.mutex, std::try_to_lock);
            if (!shardLock.owns_lock()) return false;
        }
    }
    // Both are free, and no other thread runs to take them meanwhile.
    Flush(m_nRetainDays.load());
    return true;
}

}  // namespace Pellix
