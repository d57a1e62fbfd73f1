// PendingLines: queuing lines in shards, counting their bytes against the thresholds, waiting
// for room or dropping the oldest lines past the bound, and cutting the shards for a flush.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/ThreadLocal.h"
#include "storage/PendingLines.h"

namespace Pellix {

namespace {

// The calling thread's place among the shards: at first the next of the storage it first
// writes to, then the shard it last found free; and how often in a row its shard was held by
// another thread. Constant initialised, so that reaching it is one thread-local lookup with no
// guard of its own.
struct ThreadShard {
    size_t hint = 0;
    unsigned misses = 0;
    bool placed = false;  // hint handed out by a storage
};

thread_local ThreadShard t_shard;

PELLIX_THREAD_OBJECT ThreadShard& CallingThreadShard() { return t_shard; }

// A writer moves on after finding its shard held this many times in a row: another writer
// shares it. A single miss is the flush taking the shard's lines, which passes at once; moving
// then would spread one writer's lines over several shards.
constexpr unsigned kMissesBeforeMoving = 2;

// A writer waiting for room looks again this often, and stops waiting when the flush has not
// finished a write for kStallTime: a disk that takes no write for that long does not accept
// writes.
constexpr std::chrono::milliseconds kRoomPoll(50);
constexpr std::chrono::seconds kStallTime(10);

// A line queued as a copy of its bytes.
class CopiedLine final : public LineSource {
  public:
    CopiedLine(const char* text, size_t length) : m_pText(text), m_nLength(length) {}
    size_t WriteInto(char* out, size_t /*room*/) const override {
        std::memcpy(out, m_pText, m_nLength);
        return m_nLength;
    }

  private:
    const char* const m_pText;
    const size_t m_nLength;
};

// The longest line a block can hold.
constexpr size_t kMaxLineBytes = UINT32_MAX - 2 * PendingStore::kBlockBytes;

}  // namespace

std::unique_lock<ShardLock> PendingLines::LockWritersShard(size_t* index) {
    ThreadShard& mine = CallingThreadShard();
    if (!mine.placed) {
        // Handing the shards out in turn gives up to kShardCount writers of a storage a shard
        // each: two writers in one shard interleave their lines, which the flush must then sort.
        mine.hint = m_nNextShard.fetch_add(1, std::memory_order_relaxed);
        mine.placed = true;
    }
    const size_t own = mine.hint % kShardCount;
    std::unique_lock<ShardLock> lock(m_Shards[own].mutex, std::try_to_lock);
    if (!lock.owns_lock() && ++mine.misses >= kMissesBeforeMoving) {
        mine.misses = 0;
        for (size_t step = 1; step < kShardCount; ++step) {
            const size_t candidate = (mine.hint + step) % kShardCount;
            std::unique_lock<ShardLock> other(m_Shards[candidate].mutex, std::try_to_lock);
            if (other.owns_lock()) {
                mine.hint += step;
                *index = candidate;
                return other;
            }
        }
    }
    if (lock.owns_lock()) {
        mine.misses = 0;
    } else {
        lock.lock();
    }
    *index = own;
    return lock;
}

bool PendingLines::QueueDrawn(std::string_view line, Draw draw) {
    if (line.data() == nullptr) return false;
    return QueueDrawnInPlace(CopiedLine(line.data(), line.size()), line.size(), draw);
}

bool PendingLines::QueueDrawnInPlace(const LineSource& line, size_t room, Draw draw) {
    const bool mayDrop = RoomOrDrop();
    size_t index = 0;
    std::unique_lock<ShardLock> lock = LockWritersShard(&index);
    return AppendToShard(index, std::move(lock), line, room, draw, mayDrop);
}

void PendingLines::QueueUndrawn(std::string_view line, Draw draw) {
    if (line.data() == nullptr) return;
    const bool mayDrop = RoomOrDrop();
    std::unique_lock<ShardLock> lock(m_Shards[kUndrawnShard].mutex);
    if (!AppendToShard(kUndrawnShard, std::move(lock), CopiedLine(line.data(), line.size()),
                       line.size(), draw, mayDrop)) {
        CountLost(draw.seqNo);
    }
}

void PendingLines::CountLost(int seqNo) {
    MutexLock queueLock(m_QueueMutex);
    m_Lost.Add(seqNo);
}

bool PendingLines::RoomOrDrop() {
    if (m_bWritesFail.load(std::memory_order_relaxed)) return true;
    if (m_nCountedBytes.load(std::memory_order_relaxed) <=
        m_nMaxPendingBytes.load(std::memory_order_relaxed)) {
        return false;
    }
    return WaitForRoom();
}

bool PendingLines::AppendToShard(size_t index, std::unique_lock<ShardLock> lock,
                                 const LineSource& line, size_t room, Draw draw, bool mayDrop) {
    const uint64_t order = draw.order;
    Shard& shard = m_Shards[index];
    bool kept = false;
    bool wake = false;
    bool overBound = false;
    LineBlock* block = shard.tail;
    if (room <= kMaxLineBytes && (block == nullptr || !block->Fits(room))) {
        bool fromHeap = false;
        LineBlock* fresh = m_pPool->Take(room, static_cast<uint32_t>(index), &fromHeap);
        if (fromHeap) m_bHeapNoticeDue.store(true, std::memory_order_relaxed);
        if (fresh != nullptr) {
            if (block != nullptr) {
                block->next = fresh;
            } else {
                shard.head = fresh;
            }
            shard.tail = fresh;
        }
        block = fresh;
    }
    // Without memory for a block, or a line too long for any, the line cannot be kept: the
    // caller learns it.
    const size_t length = block != nullptr && room <= kMaxLineBytes
                              ? line.WriteInto(block->Room(), room)
                              : LineSource::kDeclined;
    if (length != LineSource::kDeclined) {
        kept = true;
        const uint64_t flags = StoragePlace::IsOn(m_pEncrypt) ? kLineCipherText : 0;
        const bool inOrder = !DrawnBefore(order, shard.lastOrder);
        block->Commit(length, (order & kOrderMask) | flags, draw.seqNo, inOrder);
        if (inOrder) shard.lastOrder = order;
        shard.uncounted += length;
        // The pending bytes as far as this writer can tell: exact while one shard holds lines.
        size_t after = m_nCountedBytes.load(std::memory_order_relaxed) + shard.uncounted;
        if (shard.uncounted >= m_nCountGrain.load(std::memory_order_relaxed)) {
            after = m_nCountedBytes.fetch_add(shard.uncounted) + shard.uncounted;
            shard.uncounted = 0;
            // The addition that finds the threshold passed asks, once until a flush has
            // written what it took: a queue that stays full under a lasting fault asks no more.
            wake = after >= m_nWakeFlushBytes.load(std::memory_order_relaxed) &&
                   m_bWakeArmed.load(std::memory_order_relaxed) && m_bWakeArmed.exchange(false);
        }
        // Dropping costs every writer a wait: done once per sixteenth of the bound, each time
        // dropping down to the bound.
        const size_t maxBytes = m_nMaxPendingBytes.load(std::memory_order_relaxed);
        overBound = mayDrop && after > maxBytes + maxBytes / 16;
    }
    // Dropping takes every shard's lock, this one's too.
    lock.unlock();
    if (overBound) {
        try {
            MutexLock queueLock(m_QueueMutex);
            TrimToBound();
        } catch (...) {
            // The next append or flush drops.
        }
    }
    if (wake && m_WakeFlush) {
        try {
            m_WakeFlush();
        } catch (...) {
            // The timer flushes at its period all the same.
        }
    }
    return kept;
}

bool PendingLines::WaitForRoom() {
    if (!m_FlushComing) return true;
    const size_t resume = ResumeBytes();
    const auto room = [&] { return m_nCountedBytes.load() <= resume || m_bWritesFail.load(); };
    // Set when the wait ends without having seen room. Room once seen stays the writer's: the
    // pending bytes may pass the bound again a moment later (other writers, the index of the
    // next flush), which is no reason to drop.
    bool gaveUp = false;
    ++m_nRoomWaiters;
    try {
        uint64_t writes = m_nWritesDone.load();
        auto moved = std::chrono::steady_clock::now();
        while (!room()) {
            if (!m_FlushComing()) {
                gaveUp = true;
                break;
            }
            {
                std::unique_lock<std::mutex> lock(m_RoomMutex);
                m_RoomFreed.wait_for(lock, kRoomPoll, room);
            }
            const auto now = std::chrono::steady_clock::now();
            if (m_nWritesDone.load() != writes) {
                writes = m_nWritesDone.load();
                moved = now;
            } else if (now - moved >= kStallTime && !room()) {
                gaveUp = true;
                break;
            }
        }
    } catch (...) {
        // The line is queued all the same.
        gaveUp = m_nCountedBytes.load() > resume;
    }
    // Also after a throw: a waiter counted for ever would make every flush take the room lock.
    --m_nRoomWaiters;
    return m_bWritesFail.load() || gaveUp;
}

void PendingLines::NotifyRoom() {
    if (m_nRoomWaiters.load() == 0) return;
    std::lock_guard<std::mutex> lock(m_RoomMutex);
    m_RoomFreed.notify_all();
}

std::vector<ShardCut> PendingLines::CutShards(bool release) {
    std::vector<ShardCut> cuts;
    cuts.reserve(kShardCount + 1);
    // Every shard at one moment: a writer that moved to another shard has its earlier lines
    // in the old one, and cutting the shards one after another could take a later line of it
    // and leave an earlier one for the next flush.
    std::unique_lock<ShardLock> locks[kShardCount + 1];
    for (size_t i = 0; i <= kShardCount; ++i) {
        locks[i] = std::unique_lock<ShardLock>(m_Shards[i].mutex);
    }
    // Blocks whose lines are all done, taken off the chains here and given back to the pool once
    // the shards are free again: writers then never wait on the pool's lock through the cut.
    LineBlock* doneBlocks = nullptr;
    for (size_t i = 0; i <= kShardCount; ++i) {
        Shard& shard = m_Shards[i];
        m_nCountedBytes.fetch_add(shard.uncounted);
        shard.uncounted = 0;
        while (release && shard.head != nullptr && shard.head != shard.tail &&
               shard.head->DoneCount() == shard.head->Count()) {
            LineBlock* done = shard.head;
            shard.head = done->next;
            done->next = doneBlocks;
            doneBlocks = done;
        }
        bool pending = false;
        bool inOrder = true;
        for (LineBlock* block = shard.head; block != nullptr; block = block->next) {
            pending = pending || block->DoneCount() < block->Count();
            inOrder = inOrder && block->InOrder() && !block->Flagged();
            if (block == shard.tail) break;
        }
        if (pending)
            cuts.push_back(ShardCut{i, shard.head, shard.tail, shard.tail->Count(), inOrder});
    }
    for (std::unique_lock<ShardLock>& lock : locks) lock.unlock();
    ReturnBlocks(doneBlocks);
    return cuts;
}

void PendingLines::ReturnBlocks(LineBlock* blocks) {
    while (blocks != nullptr) {
        LineBlock* done = blocks;
        blocks = done->next;
        m_pPool->Return(done);
    }
}

bool PendingLines::ReleaseBefore(size_t index, LineBlock* keep) {
    Shard& shard = m_Shards[index];
    std::unique_lock<ShardLock> lock(shard.mutex, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    // The blocks before `keep` leave the chain as one piece, given back once the shard is free.
    LineBlock* const first = shard.head;
    LineBlock* last = nullptr;
    while (shard.head != nullptr && shard.head != keep && shard.head != shard.tail) {
        last = shard.head;
        shard.head = last->next;
    }
    lock.unlock();
    if (last == nullptr) return true;
    last->next = nullptr;
    ReturnBlocks(first);
    return true;
}

void PendingLines::TrimToBound() {
    if (m_bClosing.load()) return;
    // A flush's walk is open: the lines it walks stay as they are until it has written them;
    // it drops what is due once it ends.
    if (m_bWalkOpen) {
        m_bTrimDue.store(true);
        return;
    }
    m_bTrimDue.store(false);
    const size_t maxBytes = m_nMaxPendingBytes.load();
    const std::vector<ShardCut> cuts = CutShards(true);
    size_t lines = 0;
    for (const ShardCut& cut : cuts) {
        for (LineBlock* block = cut.first;; block = block->next) {
            lines += (block == cut.last ? cut.lastCount : block->Count()) - block->DoneCount();
            if (block == cut.last) break;
        }
    }
    LineBatch batch(cuts);
    // The newest line stays whatever its size.
    size_t bytes = m_nCountedBytes.load();
    DroppedLines dropped;
    batch.Walk([&](std::string_view text, int seqNo) {
        if (bytes <= maxBytes || lines <= 1) return false;
        dropped.Add(seqNo);
        bytes -= std::min(bytes, text.size());
        m_nCountedBytes.fetch_sub(text.size());
        --lines;
        return true;
    });
    batch.Done();
    m_Lost.Add(dropped);
}

void PendingLines::UpdateCountGrain() {
    // Small thresholds (in tests) are met exactly.
    const size_t least = std::min(m_nWakeFlushBytes.load(), m_nMaxPendingBytes.load());
    m_nCountGrain.store(std::max<size_t>(1, std::min(kCountGrain, least / 64)));
}

void PendingLines::CountPending(size_t* lines, size_t* bytes) const {
    *lines = 0;
    *bytes = 0;
    MutexLock queueLock(m_QueueMutex);
    for (Shard& shard : m_Shards) {
        std::lock_guard<ShardLock> lock(shard.mutex);
        for (LineBlock* block = shard.head; block != nullptr; block = block->next) {
            for (uint32_t i = block->DonePrefix(); i < block->Count(); ++i) {
                if (block->IsDone(i)) continue;
                ++*lines;
                *bytes += block->Line(i).size();
            }
            if (block == shard.tail) break;
        }
    }
}

size_t PendingLines::TEST_PendingLines() const {
    size_t lines = 0, bytes = 0;
    CountPending(&lines, &bytes);
    return lines;
}

size_t PendingLines::TEST_PendingBytes() const {
    size_t lines = 0, bytes = 0;
    CountPending(&lines, &bytes);
    return bytes;
}

void PendingLines::TEST_SetMaxPendingBytes(size_t bytes) {
    m_nMaxPendingBytes.store(bytes);
    UpdateCountGrain();
}

void PendingLines::TEST_SetWakeFlushBytes(size_t bytes) {
    m_nWakeFlushBytes.store(bytes);
    UpdateCountGrain();
}

}  // namespace Pellix
