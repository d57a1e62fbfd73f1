// CLogStorage::TryFinalFlush: the last flush of a process whose other threads were stopped;
// and what a child of a fork lets go of.
//
// A lock held now belongs to a stopped thread and is never released: waiting for it would hang
// the process's end, and what it guards may be half changed. Lines a held lock keeps from this
// flush are in the pending store, which the next storage of the name writes.
#include <mutex>

#include "storage/CLogStorage.h"
#include "storage/LeftStore.h"

namespace Pellix {

bool CLogStorage::TryFinalFlush() {
    // Content records, unless a stopped writer holds their lock.
    const bool complete = m_Content.TryWriteAll();
    {
        std::unique_lock<std::mutex> flushLock(m_FlushMutex, std::try_to_lock);
        if (!flushLock.owns_lock()) return false;
        std::unique_lock<std::mutex> queueLock(m_QueueMutex, std::try_to_lock);
        if (!queueLock.owns_lock()) return false;
        for (Shard& shard : m_Shards) {
            std::unique_lock<ShardLock> shardLock(shard.mutex, std::try_to_lock);
            if (!shardLock.owns_lock()) return false;
        }
        std::unique_lock<std::mutex> roomLock(m_RoomMutex, std::try_to_lock);
        if (!roomLock.owns_lock() || !m_pPool->IsFree() || !m_Content.LostIsFree()) return false;
    }
    // All are free, and no other thread runs to take them meanwhile.
    if (!FlushLines(m_nRetainDays.load(), nullptr)) return false;
    size_t lines = 0, bytes = 0;
    CountPending(&lines, &bytes);
    if (lines == 0) {
        LetGoOfBlocks();
        m_pPool->CloseStore(true);
    }
    return complete;
}

void CLogStorage::AbandonAfterFork() { m_pPool->AbandonAfterFork(); }

}  // namespace Pellix
