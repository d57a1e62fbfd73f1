// PendingLines: the flush's walk over the pending lines, and what it leaves behind: the blocks
// it passed given back, writers waiting for room told, the lines past the bound dropped once it
// ends, a store made again when its file is gone.
//
// Nothing the flush could not write is lost: lines stay where writers put them until they are
// on disk; a write that failed leaves its lines for the next flush.
#include <memory>
#include <utility>
#include <vector>

#include "storage/PendingLines.h"

namespace Pellix {

// The lines of a flush, walked where they lie in the shards: every lot written is taken off the
// pending bytes, the blocks the walk has passed go back to the pool, and writers waiting for
// room are told.
class PendingLines::ShardLines final : public WalkedLines {
  public:
    ShardLines(PendingLines& pending, const std::vector<ShardCut>& cuts)
        PELLIX_REQUIRES(pending.m_QueueMutex)
        : WalkedLines(LineBatch(cuts), &pending.m_QueueMutex, pending.m_pPool->Store()),
          m_Pending(pending) {}

    size_t IndexBytes() const { return m_Batch.IndexBytes(); }

  private:
    void AfterWritten(size_t bytes) override PELLIX_REQUIRES(m_Pending.m_QueueMutex) {
        const size_t left = m_Pending.m_nCountedBytes.fetch_sub(bytes) - bytes;
        // A shard is taken only once the walk has left a block of it behind, and only when no
        // writer holds it; a block left meanwhile goes with a later write, or the next cut.
        m_Batch.ChainPlaces(&m_Places);
        for (const LineBatch::ChainPlace& place : m_Places) {
            LineBlock*& released = m_Released[place.shard];
            if (released != place.block && m_Pending.ReleaseBefore(place.shard, place.block)) {
                released = place.block;
            }
        }
        ++m_Pending.m_nWritesDone;
        // Waiting writers are woken once there is room for them, not by every write on the
        // way there (they see the flush move by their own poll meanwhile).
        if (left <= m_Pending.ResumeBytes()) m_Pending.NotifyRoom();
    }

    PendingLines& m_Pending;
    std::vector<LineBatch::ChainPlace> m_Places;
    // Per shard, the block before which its chain was last given back.
    LineBlock* m_Released[PendingLines::kShardCount + 1] = {};
};

bool PendingLines::Flush(const std::function<bool(LinesToWrite*)>& write) {
    std::unique_ptr<ShardLines> lines;
    {
        MutexLock queueLock(m_QueueMutex);
        const std::vector<ShardCut> cuts = CutShards(true);
        if (cuts.empty()) return true;
        lines = std::make_unique<ShardLines>(*this, cuts);
        m_bWalkOpen = true;
    }
    // The index of interleaved lines counts against the bound while the walk holds it:
    // writers wait for room sooner rather than the storage holding more than the bound.
    const size_t indexBytes = lines->IndexBytes();
    m_nCountedBytes.fetch_add(indexBytes);
    bool wroteAll = false;
    try {
        wroteAll = write(lines.get());
    } catch (...) {
        // Every line not marked done waits where it is.
    }
    lines.reset();
    if (indexBytes > 0) {
        m_nCountedBytes.fetch_sub(indexBytes);
        NotifyRoom();
    }
    RenewStoreIfGone();
    {
        MutexLock queueLock(m_QueueMutex);
        m_bWalkOpen = false;
        m_bWritesFail.store(!wroteAll);
        if (m_bTrimDue.load()) TrimToBound();
        if (!wroteAll) {
            // Lines queued meanwhile count against the bound with the ones that wait.
            TrimToBound();
            NotifyRoom();
            return false;
        }
    }
    // Writers that passed the threshold meanwhile found the request made: the next pass
    // is asked for at once when they are past it still, else by the next that passes it.
    m_bWakeArmed.store(true);
    if (m_nCountedBytes.load() >= m_nWakeFlushBytes.load() && m_bWakeArmed.exchange(false) &&
        m_WakeFlush) {
        m_WakeFlush();
    }
    return true;
}

void PendingLines::WritesFailed() {
    m_bWritesFail.store(true);
    NotifyRoom();
}

void PendingLines::RenewStoreIfGone() {
    const PendingStore* store = m_pPool->Store();
    if (store == nullptr || store->StillThere()) return;
    // The store was removed, with the log folder perhaps: lines from now on go into a store made
    // again, or wait on the heap, which the next line written says.
    std::unique_ptr<PendingStore> fresh;
    if (!PendingStore::Create(m_Place.env(), m_Place.Dir().str(), m_Place.Name().str(), &fresh)
             .ok()) {
        m_bHeapNoticeDue.store(true);
        m_bHeapNoticeDone.store(false);
    }
    m_pPool->Renew(std::move(fresh));
    // Every shard's next line goes into a block of the new store.
    for (Shard& shard : m_Shards) {
        std::lock_guard<ShardLock> lock(shard.mutex);
        if (shard.tail != nullptr) shard.tail->Seal();
    }
}

}  // namespace Pellix
