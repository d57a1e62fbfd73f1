// CLogStorage: queuing lines in shards, counting their bytes against the thresholds, and
// gathering them again.
#include <algorithm>
#include <deque>
#include <functional>
#include <thread>
#include <utility>

#include "storage/CLogStorage.h"
#include "storage/LineBatch.h"

namespace Pellix {

namespace {

// The calling thread's place among the shards: spread by its id at first, then the shard it
// last found free; and how often in a row its shard was held by another thread.
struct ThreadShard {
    size_t hint;
    unsigned misses;
};

ThreadShard& CallingThreadShard() {
    thread_local ThreadShard shard = [] {
        // Thread ids are often aligned addresses: mix the bits before taking the low ones.
        const uint64_t id = std::hash<std::thread::id>()(std::this_thread::get_id());
        return ThreadShard{static_cast<size_t>((id * 0x9E3779B97F4A7C15ull) >> 40), 0};
    }();
    return shard;
}

// A writer moves on after finding its shard held this many times in a row: another writer
// shares it. A single miss is the flush taking the shard's lines, which passes at once; moving
// then would spread one writer's lines over several shards.
constexpr unsigned kMissesBeforeMoving = 2;

}  // namespace

std::unique_lock<std::mutex> CLogStorage::LockWritersShard(Shard** shard) {
    ThreadShard& mine = CallingThreadShard();
    Shard& own = m_Shards[mine.hint % kShardCount];
    std::unique_lock<std::mutex> lock(own.mutex, std::try_to_lock);
    if (!lock.owns_lock() && ++mine.misses >= kMissesBeforeMoving) {
        mine.misses = 0;
        for (size_t step = 1; step < kShardCount; ++step) {
            Shard& candidate = m_Shards[(mine.hint + step) % kShardCount];
            std::unique_lock<std::mutex> other(candidate.mutex, std::try_to_lock);
            if (other.owns_lock()) {
                mine.hint += step;
                *shard = &candidate;
                return other;
            }
        }
    }
    if (lock.owns_lock()) {
        mine.misses = 0;
    } else {
        lock.lock();
    }
    *shard = &own;
    return lock;
}

bool CLogStorage::Append(const char* text, size_t length, int seqNo, uint64_t order) {
    if (text == nullptr) return false;
    Shard* shard = nullptr;
    std::unique_lock<std::mutex> lock = LockWritersShard(&shard);
    return AppendToShard(*shard, std::move(lock), text, length, seqNo, order);
}

void CLogStorage::Append(const char* text, size_t length, int seqNo) {
    if (text == nullptr) return;
    Shard& shard = m_Shards[kUndrawnShard];
    std::unique_lock<std::mutex> lock(shard.mutex);
    if (!AppendToShard(shard, std::move(lock), text, length, seqNo,
                       m_nSeqNo.load(std::memory_order_relaxed))) {
        CountLost(seqNo);
    }
}

void CLogStorage::CountLost(int seqNo) {
    std::lock_guard<std::mutex> queueLock(m_QueueMutex);
    m_Lost.Add(seqNo);
}

void CLogStorage::CountLostContent(int index) {
    std::lock_guard<std::mutex> queueLock(m_QueueMutex);
    m_LostContents.Add(index);
}

bool CLogStorage::AppendToShard(Shard& target, std::unique_lock<std::mutex> lock, const char* text,
                                size_t length, int seqNo, uint64_t order) {
    bool kept = false;
    bool wake = false;
    bool overBound = false;
    try {
        target.lines.Push(std::string_view(text, length), seqNo, order);
        kept = true;
        target.uncounted += length;
        // The pending bytes as far as this writer can tell: exact while one shard holds lines.
        size_t after = m_nCountedBytes.load(std::memory_order_relaxed) + target.uncounted;
        if (target.uncounted >= m_nCountGrain.load(std::memory_order_relaxed)) {
            const size_t before = m_nCountedBytes.fetch_add(target.uncounted);
            after = before + target.uncounted;
            target.uncounted = 0;
            // The addition that passes the threshold asks, once per crossing: a queue that
            // stays full under a lasting fault asks no more.
            const size_t wakeBytes = m_nWakeFlushBytes.load(std::memory_order_relaxed);
            wake = before < wakeBytes && after >= wakeBytes;
        }
        // Gathering the shards costs every writer a wait: done once per sixteenth of the
        // bound, each time dropping down to the bound.
        const size_t maxBytes = m_nMaxPendingBytes.load(std::memory_order_relaxed);
        overBound = after > maxBytes + maxBytes / 16;
    } catch (...) {
        // Out of memory (or a line too long for a queue): the caller learns it was not kept.
    }
    // Gathering takes every shard's lock, this one's too.
    lock.unlock();
    if (overBound) {
        try {
            std::lock_guard<std::mutex> queueLock(m_QueueMutex);
            GatherAndTrim();
        } catch (...) {
            // The next append or flush trims.
        }
    }
    if (wake && m_Context.wakeFlush) {
        try {
            m_Context.wakeFlush();
        } catch (...) {
            // The timer flushes at its period all the same.
        }
    }
    return kept;
}

void CLogStorage::TakeShards(std::deque<LineQueue>* taken) {
    // Every shard at one moment: a writer that moved to another shard has its earlier lines
    // in the old one, and taking the shards one after another could take a later line of it
    // and leave an earlier one for the next flush.
    std::unique_lock<std::mutex> locks[kShardCount + 1];
    for (size_t i = 0; i <= kShardCount; ++i) {
        locks[i] = std::unique_lock<std::mutex>(m_Shards[i].mutex);
    }
    for (Shard& shard : m_Shards) {
        if (shard.lines.Empty()) continue;
        taken->emplace_back();  // first: should it throw, the shard keeps its lines and count
        m_nCountedBytes.fetch_sub(shard.lines.Bytes() - shard.uncounted);
        shard.uncounted = 0;
        taken->back().Swap(shard.lines);
    }
}

void CLogStorage::CountHeldChange(size_t before) {
    const size_t after = m_Held.Bytes();
    if (after >= before) {
        m_nCountedBytes.fetch_add(after - before);
    } else {
        m_nCountedBytes.fetch_sub(before - after);
    }
}

void CLogStorage::GatherAndTrim() {
    const size_t before = m_Held.Bytes();
    std::deque<LineQueue> taken;
    try {
        TakeShards(&taken);
        m_Held.PutBack(LineBatch::Merge(&taken));
    } catch (...) {
        // Out of memory: keep what was taken, in shard order.
        for (LineQueue& lines : taken) m_Held.PutBack(std::move(lines));
    }
    m_Held.TrimToBytes(m_nMaxPendingBytes.load(), &m_Lost);
    CountHeldChange(before);
}

void CLogStorage::UpdateCountGrain() {
    // Small thresholds (in tests) are met exactly.
    const size_t least = std::min(m_nWakeFlushBytes.load(), m_nMaxPendingBytes.load());
    m_nCountGrain.store(std::max<size_t>(1, std::min(kCountGrain, least / 64)));
}

void CLogStorage::CountPending(size_t* lines, size_t* bytes) const {
    std::lock_guard<std::mutex> queueLock(m_QueueMutex);
    *lines = m_Held.Size();
    *bytes = m_Held.Bytes();
    for (Shard& shard : m_Shards) {
        std::lock_guard<std::mutex> lock(shard.mutex);
        *lines += shard.lines.Size();
        *bytes += shard.lines.Bytes();
    }
}

size_t CLogStorage::TEST_PendingLines() const {
    size_t lines = 0, bytes = 0;
    CountPending(&lines, &bytes);
    return lines;
}

size_t CLogStorage::TEST_PendingBytes() const {
    size_t lines = 0, bytes = 0;
    CountPending(&lines, &bytes);
    return bytes;
}

void CLogStorage::TEST_SetMaxPendingBytes(size_t bytes) {
    m_nMaxPendingBytes.store(bytes);
    UpdateCountGrain();
}

void CLogStorage::TEST_SetWakeFlushBytes(size_t bytes) {
    m_nWakeFlushBytes.store(bytes);
    UpdateCountGrain();
}

}  // namespace Pellix
