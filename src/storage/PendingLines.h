// PendingLines: a storage's lines queued and not yet written, where they lie until a flush has
// them on disk; the bound on their bytes; the lines dropped past it; and the flush's walk over
// them.
//
// Lines live in a pending store (PendingStore.h), a file of the log folder mapped into memory,
// so a line whose queueing returned outlives the process however it dies. When the store
// cannot be made or grown, lines wait on the heap, and the next line the storage writes says so,
// once (HeapNoticeDue).
//
// Lines are queued in shards, each a chain of blocks with a lock of its own: a writer thread
// keeps to one shard while no other thread holds it, so writers of one storage seldom wait for
// each other. The flush takes every shard at one moment and writes the lines in draw order,
// the order in which their records drew their numbers, from where they lie.
//
// Pending lines are bounded (kMaxPendingBytes). While the disk takes writes, a writer past the
// bound waits for the flush (when one will come) to bring the lines back under it; while
// writes fail, writers never wait: the oldest lines beyond the bound are dropped and counted,
// for the storage's report (TakeLost).
//
// Thread behaviour: the Queue operations and CountLost may be called from any number of
// threads at once; Flush calls are the caller's to serialise. Lock order: the queue lock, then
// the shards' locks in index order, then the pool's; a writer holds one shard's lock (and
// under it the pool's) and nothing else. Destruction must not overlap any other call.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Mutex.h"
#include "storage/BlockPool.h"
#include "storage/Draw.h"
#include "storage/DroppedLines.h"
#include "storage/LineBatch.h"
#include "storage/LineSource.h"
#include "storage/ShardLock.h"
#include "storage/StoragePlace.h"

namespace Pellix {

// Pending line bytes at which a storage asks for an early flush (2 MiB). Kept small, a busy
// storage's store stays small too: its blocks are used again while they are in the caches,
// and writers seldom meet a page of the store not touched before.
constexpr size_t kWakeFlushBytes = size_t{2} << 20;

// The most line bytes a storage holds back (64 MiB).
constexpr size_t kMaxPendingBytes = size_t{64} << 20;

class PendingLines {
  public:
    // The pending lines of the storage at `place`. `wakeFlush` is called on the writer's
    // thread, holding none of these locks, when a line queued brings the pending lines to
    // kWakeFlushBytes or more from below (empty: nobody is told). `flushComing` is called
    // likewise by a writer past the bound while writes succeed: it asks for a flush now and
    // says whether one will come, so the writer may wait for it (empty, or false: writers
    // never wait, and past the bound the oldest lines are dropped). No line can be queued
    // before MakeStore.
    PendingLines(const StoragePlace& place, std::function<void()> wakeFlush,
                 std::function<bool()> flushComing);
    // Lets go of the lines: the store's blocks stay with the store, which goes once every line
    // in it is written, else stays for a later run; heap blocks are freed.
    ~PendingLines();
    PendingLines(const PendingLines&) = delete;
    PendingLines& operator=(const PendingLines&) = delete;

    // Makes the storage's pending store (with `inStore`; else lines wait on the heap only). A
    // store that cannot be made leaves the lines on the heap, and the heap notice due.
    void MakeStore(bool inStore);

    // Queues one line, exactly as it goes to disk (an encrypted line without its line end),
    // placed among the storage's lines by the draw's order; the draw's number is reported
    // should the line be dropped. Past the bound the call waits for the flush while writes
    // succeed, else the oldest lines are dropped. False when the line could not be kept (no
    // memory for it); nothing was queued then.
    bool QueueDrawn(std::string_view line, Draw draw);
    // QueueDrawn of the line that `line` writes straight into the shard's block, into at most
    // `room` bytes, while the shard is held. False, and nothing queued, when the line could not
    // be kept or `line` declined.
    bool QueueDrawnInPlace(const LineSource& line, size_t room, Draw draw);
    // Queues a line without a draw of its own, after the lines queued so far without a draw
    // (these share one shard, which keeps their order, taken last); `draw` holds the number
    // reported should it be dropped and the last order drawn. A line that could not be kept
    // is counted among the lost lines.
    void QueueUndrawn(std::string_view line, Draw draw);
    // Counts a record whose line could not be queued at all among the lost lines.
    void CountLost(int seqNo);

    // Writes every pending line through `write`, in draw order, marking done what it was told
    // was written; lines not written wait for the next flush, where they are, in their order.
    // With nothing queued, does nothing and returns true. True when every line taken is on
    // disk. REQUIRES: no other Flush runs.
    bool Flush(const std::function<bool(LinesToWrite*)>& write);
    // A flush could not write (lines of another process's store): writers past the bound do
    // not wait.
    void WritesFailed();
    // No call begins on the storage any more (the calls in progress add a line each at most):
    // the bound drops no line from here on, so a flush that fails keeps them all where they
    // are, for the next process.
    void Closing() { m_bClosing.store(true); }

    // The lines dropped and not yet reported, which the caller now reports; ReturnLost gives
    // back a count whose report could not be written, for a later report.
    DroppedLines TakeLost();
    void ReturnLost(const DroppedLines& lost);
    // Lines wait on the heap, and the notice that says so is not yet written.
    bool HeapNoticeDue() const { return m_bHeapNoticeDue.load() && !m_bHeapNoticeDone.load(); }
    void HeapNoticeWritten() { m_bHeapNoticeDone.store(true); }

    // For a process whose other threads were stopped: whether no thread holds a lock of the
    // lines (a held one is then never released); and, once a flush wrote them all, lets go of
    // the store, removing it: true when no line is pending.
    bool LocksFree();
    bool CloseIfAllDone();
    // The store, for the end of such a process to write its lines from; null when there is
    // none or a thread holds the pool's lock, whose blocks may then be between two states.
    PendingStore* StoreAtProcessEnd() { return m_pPool->IsFree() ? m_pPool->Store() : nullptr; }
    // In the child of a fork: lets go of the pending store without touching it.
    void AbandonAfterFork() { m_pPool->AbandonAfterFork(); }

    // Test hooks: the pending lines and their bytes; replace kMaxPendingBytes and
    // kWakeFlushBytes; the path of the store (empty while lines wait on the heap); and let go
    // of everything the way a process dies (the destructor then does nothing).
    size_t TEST_PendingLines() const;
    size_t TEST_PendingBytes() const;
    void TEST_SetMaxPendingBytes(size_t bytes);
    void TEST_SetWakeFlushBytes(size_t bytes);
    std::string TEST_StorePath() const;
    void TEST_Die();

  private:
    class ShardLines;

    // Line shards of writers: a power of two, enough for the writer threads of a busy storage.
    // One more shard, taken last, holds the lines appended without a draw.
    static constexpr size_t kShardCount = 16;
    static constexpr size_t kUndrawnShard = kShardCount;
    // Pending bytes a shard counts alone before it adds them to m_nCountedBytes.
    static constexpr size_t kCountGrain = 64 * 1024;

    // One shard of the pending lines, on cache lines of its own: a chain of blocks, the oldest
    // first, lines appended to the last one.
    struct alignas(64) Shard {
        ShardLock mutex;
        LineBlock* head = nullptr;  // guarded by mutex (its blocks' lines by m_QueueMutex too)
        LineBlock* tail = nullptr;  // guarded by mutex
        size_t uncounted = 0;       // guarded by mutex: bytes appended, not in m_nCountedBytes
        uint64_t lastOrder = 0;     // guarded by mutex: the order of the last line appended
    };

    // Locks the shard of the calling thread: the one it used last, or when another thread
    // held that one at its last two calls the next free one, which it then keeps to.
    std::unique_lock<ShardLock> LockWritersShard(size_t* shard);
    // Queues the line in shard `index`, whose lock `lock` holds, releases it, and asks for an
    // early flush or, when `mayDrop`, drops the oldest lines as the pending bytes require.
    bool AppendToShard(size_t index, std::unique_lock<ShardLock> lock, const LineSource& line,
                       size_t room, Draw draw, bool mayDrop);
    // Before a writer queues a line: past the bound while writes succeed, waits for room
    // (WaitForRoom). True when lines past the bound may be dropped: writes fail, or the wait
    // ended without room. Writers that raced past the bound while writes succeed never drop;
    // they pass it by at most a line each.
    bool RoomOrDrop();
    // Waits, past the bound while writes succeed, until the flush has made room, writes fail,
    // no flush will come or the flush has made no progress for kStallTime; true unless it
    // ended with room made and writes succeeding.
    bool WaitForRoom();
    // Tells writers waiting for room that it may be there.
    void NotifyRoom();
    // The pending bytes at or below which a writer waiting for room goes on.
    size_t ResumeBytes() const {
        const size_t maxBytes = m_nMaxPendingBytes.load(std::memory_order_relaxed);
        return maxBytes - maxBytes / 16;
    }
    // When the pending store's file is gone (removed, or the log folder with it), makes a new
    // one for the lines queued from now on. REQUIRES: no other Flush runs.
    void RenewStoreIfGone();
    // Frees the heap's blocks of the shards' chains and empties the chains; the store's blocks
    // stay with the store.
    void LetGoOfBlocks();
    // The lines of every shard at one moment, holding all their locks: folds their uncounted
    // bytes into the count and first, with `release`, gives back the blocks at each chain's
    // head whose lines are all done (never while a flush's walk is open, whose places they
    // may be).
    std::vector<ShardCut> CutShards(bool release) PELLIX_REQUIRES(m_QueueMutex);
    // Gives back the blocks of shard `index` before `keep` (whose lines are all done); false,
    // giving back none, when a writer holds the shard: the flush never waits for a writer,
    // which may itself wait for a block.
    bool ReleaseBefore(size_t index, LineBlock* keep) PELLIX_REQUIRES(m_QueueMutex);
    // Gives the blocks of the chain `blocks` (linked by next, all their lines done) back to the
    // pool. REQUIRES: no shard's lock held.
    void ReturnBlocks(LineBlock* blocks);
    // Drops the oldest lines while the pending bytes are past the bound, and counts them for
    // the report; while a flush's walk is open, leaves that to the flush.
    void TrimToBound() PELLIX_REQUIRES(m_QueueMutex);
    // The pending lines and their bytes, in every shard.
    void CountPending(size_t* lines, size_t* bytes) const;
    // Recomputes m_nCountGrain from the thresholds.
    void UpdateCountGrain();

    const StoragePlace& m_Place;
    // The place's encryption switch, read for every line queued without going through the place.
    const std::atomic<bool>* const m_pEncrypt;
    const std::function<void()> m_WakeFlush;
    const std::function<bool()> m_FlushComing;

    // Guards the lines' done marks, m_Lost and m_bWalkOpen; held while the shards are cut.
    mutable Mutex m_QueueMutex;
    bool m_bWalkOpen PELLIX_GUARDED_BY(m_QueueMutex) = false;  // a flush walks the shards' lines
    // Dropped, not yet reported on disk.
    DroppedLines m_Lost PELLIX_GUARDED_BY(m_QueueMutex);

    // Where the shards' blocks come from: the pending store, or the heap.
    std::unique_ptr<BlockPool> m_pPool;
    mutable Shard m_Shards[kShardCount + 1];
    // Set when lines first had to wait on the heap, until the notice that says so is written.
    std::atomic<bool> m_bHeapNoticeDue{false};
    std::atomic<bool> m_bHeapNoticeDone{false};
    // The counted bytes of the shards (all their pending lines, short of at most kCountGrain
    // per shard). Writers compare it with the thresholds.
    alignas(64) std::atomic<size_t> m_nCountedBytes{0};
    std::atomic<size_t> m_nMaxPendingBytes{kMaxPendingBytes};
    std::atomic<size_t> m_nWakeFlushBytes{kWakeFlushBytes};
    std::atomic<size_t> m_nCountGrain{kCountGrain};
    // Lines are to be dropped once the open walk of a flush ends.
    std::atomic<bool> m_bTrimDue{false};
    // Set by Closing: the bound no longer drops.
    std::atomic<bool> m_bClosing{false};
    // Cleared by the writer that asks for an early flush, set again once a flush has written
    // every line it took.
    std::atomic<bool> m_bWakeArmed{true};
    // The last flush could not write every line it took: writers past the bound do not wait.
    std::atomic<bool> m_bWritesFail{false};
    // Writes of lines that succeeded, for waiting writers to see the flush move.
    std::atomic<uint64_t> m_nWritesDone{0};
    std::atomic<int> m_nRoomWaiters{0};
    // The shard a thread that writes here first keeps to (QueueShards.cpp), counted on for
    // every such thread.
    std::atomic<size_t> m_nNextShard{0};
    std::mutex m_RoomMutex;  // guards nothing but the wait on m_RoomFreed
    std::condition_variable m_RoomFreed;
    // Set by TEST_Die: the destructor leaves everything as it is.
    bool m_bDead = false;
};

}  // namespace Pellix
