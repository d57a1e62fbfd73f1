// CLogStorage::Flush: moves the pending lines into the day's current file, rolls it over at
// the size limit, and runs the retention cleanup first.
//
// Nothing the flush could not write is lost: lines stay where writers put them until they are
// on disk; a write that failed leaves its lines for the next flush, and one that was cut short
// is cut back. Each write is recorded in the pending store before it is made.
#include <algorithm>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/CLogStorage.h"
#include "storage/DayFile.h"
#include "storage/FolderListings.h"
#include "storage/LineBatch.h"
#include "storage/LineFileWriter.h"

namespace Pellix {

// The lines of a flush, walked where they lie in the shards: every lot written is taken off the
// pending bytes, the blocks the walk has passed go back to the pool, and writers waiting for
// room are told.
class ShardLines final : public WalkedLines {
  public:
    // REQUIRES: the storage's queue lock held.
    ShardLines(CLogStorage& storage, const std::vector<ShardCut>& cuts)
        : WalkedLines(LineBatch(cuts), &storage.m_QueueMutex, storage.m_pPool->Store()),
          m_Storage(storage) {}

    size_t IndexBytes() const { return m_Batch.IndexBytes(); }

  private:
    void AfterWritten(size_t bytes) override {
        const size_t left = m_Storage.m_nCountedBytes.fetch_sub(bytes) - bytes;
        m_Batch.ChainPlaces(&m_Places);
        for (const LineBatch::ChainPlace& place : m_Places) {
            m_Storage.ReleaseBefore(place.shard, place.block);
        }
        ++m_Storage.m_nWritesDone;
        // Waiting writers are woken once there is room for them, not by every write on the
        // way there (they see the flush move by their own poll meanwhile).
        if (left <= m_Storage.ResumeBytes()) m_Storage.NotifyRoom();
    }

    CLogStorage& m_Storage;
    std::vector<LineBatch::ChainPlace> m_Places;
};

bool CLogStorage::WriteReports(LineFileWriter* file) {
    DroppedLines lostLines;
    {
        std::lock_guard<std::mutex> queueLock(m_QueueMutex);
        std::swap(lostLines, m_Lost);
    }
    if (!WriteGapLine(file, lostLines, GapOf::kLines)) {
        // Reported by a later flush, with all that is lost until then: kept as a line it could
        // itself be dropped.
        std::lock_guard<std::mutex> queueLock(m_QueueMutex);
        m_Lost.Add(lostLines);
        return false;
    }
    const DroppedLines lostContents = m_Content.TakeLost();
    if (!WriteGapLine(file, lostContents, GapOf::kContents)) {
        m_Content.ReturnLost(lostContents);
        return false;
    }
    const bool encrypted = Encrypting();
    if (m_bHeapNoticeDue.load() && !m_bHeapNoticeDone.load()) {
        try {
            int seqNo = 0;
            std::string line = HeapNoticeLine(&seqNo);
            if (encrypted) line += "\r\n";
            if (!file->AppendOther(line)) return false;
            m_bHeapNoticeDone.store(true);
        } catch (...) {
            return false;
        }
    }
    return true;
}

void CLogStorage::RenewStoreIfGone() {
    const PendingStore* store = m_pPool->Store();
    if (store == nullptr || store->StillThere()) return;
    // The store was removed, with the log folder perhaps: lines from now on go into a store made
    // again, or wait on the heap, which the next line written says.
    std::unique_ptr<PendingStore> fresh;
    if (!PendingStore::Create(env(), m_Place.Dir().str(), m_Place.Name().str(), &fresh).ok()) {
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

bool CLogStorage::WriteGapLine(LineFileWriter* file, const DroppedLines& lost, GapOf kind) {
    if (lost.Empty()) return true;
    try {
        int seqNo = 0;
        std::string line = GapLine(lost, kind, &seqNo);
        // Held like a queued line: an encrypted one gets its line end as it is written.
        if (Encrypting()) line += "\r\n";
        return file->AppendOther(line);
    } catch (...) {
        return false;
    }
}

bool CLogStorage::Flush(int keepDays, FolderListings* listings) {
    // Content records first, holding no other lock.
    m_Content.WriteIfPending();
    return FlushLines(keepDays, listings);
}

bool CLogStorage::FlushLines(int keepDays, FolderListings* listings) {
    try {
        std::lock_guard<std::mutex> flushLock(m_FlushMutex);
        if (!m_LeftStores.empty() && !WriteLeftStores(keepDays, listings)) {
            m_bWritesFail.store(true);
            NotifyRoom();
            return false;
        }
        std::unique_ptr<ShardLines> lines;
        {
            std::lock_guard<std::mutex> queueLock(m_QueueMutex);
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
            wroteAll = WriteBatch(lines.get(), keepDays, Encrypting(), true, listings);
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
            std::lock_guard<std::mutex> queueLock(m_QueueMutex);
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
            m_Context.wakeFlush) {
            m_Context.wakeFlush();
        }
        return true;
    } catch (...) {
        // A flush never throws; what it could not keep under memory exhaustion is gone.
        return false;
    }
}

bool CLogStorage::WriteBatch(LinesToWrite* lines, int keepDays, bool encryptedSeries, bool reports,
                             FolderListings* listings) {
    LocalTime now;
    if (!LocalNow(&now)) return false;
    const char separator = env().PathSeparator();
    // The series is chosen once: the rolled-over name keeps the suffix of the file it renames.
    const std::string fileName =
        LineFileNameOf(m_Place.Prefix().base, DateText(now), encryptedSeries);
    const std::string path = m_Place.Prefix().folder + separator + fileName;
    m_nDay.store(DayNumber(now));
    m_nRetainDays.store(keepDays);
    // One listing serves the line files' cleanup and the content folders' expiry; in a pass,
    // one listing of the folder serves every storage in it.
    FolderListings ownListing(env());
    std::vector<DirEntry> entries;
    if ((listings != nullptr ? *listings : ownListing)
            .EntriesOf(InLogDir(m_Place.Prefix().folder), m_Place.Prefix().base, &entries)) {
        m_Content.ExpireFolders(keepDays, DayNumber(now), &entries);
        if (!CleanUp(keepDays, path, entries)) return false;
    }

    const std::function<bool(LineFileWriter*)> ownLines =
        reports ? std::function<bool(LineFileWriter*)>(
                      [this](LineFileWriter* file) { return WriteReports(file); })
                : nullptr;
    return m_DayFile.Write(lines, path, fileName, encryptedSeries, ownLines);
}

}  // namespace Pellix
