// CLogStorage::TryFinalFlush: the last flush of a process whose other threads were stopped;
// and what a child of a fork lets go of.
//
// A lock held now belongs to a stopped thread and is never released: waiting for it would hang
// the process's end, and what it guards may be half changed. So a storage whose lock is held
// is written as a later run would write it: its lines read from the pending store's file (the
// committed counts and done marks there, not this process's counters), the write the stopped
// flush had in progress settled by the bytes in the file, and a line file that flush holds
// written through a copy of its handle. Each write is recorded in the store and its lines are
// marked done there, so the later run that takes the store over writes none of them again.
#include <mutex>

#include "storage/CLogStorage.h"
#include "storage/InterruptedWrite.h"
#include "storage/LeftStore.h"

namespace Pellix {

bool CLogStorage::TryFinalFlush() {
    bool complete = true;
    try {
        // Content records, unless a stopped writer holds their lock.
        std::unique_lock<std::mutex> contentLock(m_ContentMutex, std::try_to_lock);
        if (contentLock.owns_lock()) {
            WriteContentsLocked();
            complete = !m_bContentsPending.load();
        } else {
            complete = false;
        }
    } catch (...) {
        complete = false;
    }
    {
        std::unique_lock<std::mutex> flushLock(m_FlushMutex, std::try_to_lock);
        if (!flushLock.owns_lock()) return WriteStoppedFlush() && complete;
        std::unique_lock<std::mutex> queueLock(m_QueueMutex, std::try_to_lock);
        if (!queueLock.owns_lock()) return WriteStoppedFlush() && complete;
        for (Shard& shard : m_Shards) {
            std::unique_lock<ShardLock> shardLock(shard.mutex, std::try_to_lock);
            if (!shardLock.owns_lock()) return WriteStoppedFlush() && complete;
        }
        std::unique_lock<std::mutex> roomLock(m_RoomMutex, std::try_to_lock);
        if (!roomLock.owns_lock() || !m_pPool->IsFree()) return WriteStoppedFlush() && complete;
    }
    // All are free, and no other thread runs to take them meanwhile.
    if (!Flush(m_nRetainDays.load())) return false;
    size_t lines = 0, bytes = 0;
    CountPending(&lines, &bytes);
    if (lines == 0) {
        LetGoOfBlocks();
        m_pPool->CloseStore(true);
    }
    return complete;
}

bool CLogStorage::WriteStoppedFlush() {
    try {
        // Lines of processes that ended before go first: they are left, with this store's, to
        // the next run. A pool whose lock is held may be between two states of its blocks.
        PendingStore* const store = m_pPool->IsFree() ? m_pPool->Store() : nullptr;
        if (store == nullptr || !m_LeftStores.empty()) return false;
        const std::vector<LineRef> lines = PendingLinesOf(store->HoldingBlocksAtProcessEnd());
        m_bAtProcessEnd = true;
        SettleInterruptedWrite(env(), InLogDir(m_Prefix.folder), m_Prefix.base, *store, lines,
                               true);
        // Lines a writer put on the heap are passed over: nothing tells what of them the
        // stopped flush wrote.
        return WriteStoreLines(lines, store, m_nRetainDays.load(), nullptr);
    } catch (...) {
        return false;
    }
}

void CLogStorage::AbandonAfterFork() { m_pPool->AbandonAfterFork(); }

}  // namespace Pellix
