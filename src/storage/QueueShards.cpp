// CLogStorage: queuing lines in shards, counting their bytes against the thresholds, and
// gathering them again.
#include <algorithm>
#include <deque>
#include <functional>
#include <thread>
#include <utility>

#include "storage/CLogStorage.h"

namespace Pellix {

namespace {

// Where the calling thread starts looking for a free shard: spread over the shards by its id
// at first, then the shard it last found free.
size_t& ThreadShardHint() {
    thread_local size_t hint = [] {
        // Thread ids are often aligned addresses: mix the bits before taking the low ones.
        const uint64_t id = std::hash<std::thread::id>()(std::this_thread::get_id());
        return static_cast<size_t>((id * 0x9E3779B97F4A7C15ull) >> 40);
    }();
    return hint;
}

}  // namespace

std::unique_lock<std::mutex> CLogStorage::LockWritersShard(Shard** shard) {
    size_t& hint = ThreadShardHint();
    for (size_t step = 0; step < kShardCount; ++step) {
        Shard& candidate = m_Shards[(hint + step) % kShardCount];
        std::unique_lock<std::mutex> lock(candidate.mutex, std::try_to_lock);
        if (lock.owns_lock()) {
            hint += step;
            *shard = &candidate;
            return lock;
        }
    }
    *shard = &m_Shards[hint % kShardCount];
    return std::unique_lock<std::mutex>((*shard)->mutex);
}

void CLogStorage::Append(const char* text, size_t length, int seqNo, uint64_t order) {
    if (text == nullptr) return;
    bool wake = false;
    bool overBound = false;
    try {
        Shard* shard = nullptr;
        std::unique_lock<std::mutex> lock = LockWritersShard(&shard);
        shard->lines.Push(std::string_view(text, length), seqNo, order);
        shard->uncounted += length;
        // The pending bytes as far as this writer can tell: exact while one shard holds lines.
        size_t after = m_nCountedBytes.load(std::memory_order_relaxed) + shard->uncounted;
        if (shard->uncounted >= m_nCountGrain.load(std::memory_order_relaxed)) {
            const size_t before = m_nCountedBytes.fetch_add(shard->uncounted);
            after = before + shard->uncounted;
            shard->uncounted = 0;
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
        // Out of memory: the line cannot be kept, and the writer must not see it.
    }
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
}

void CLogStorage::TakeShards(std::deque<LineQueue>* taken) {
    for (Shard& shard : m_Shards) {
        std::lock_guard<std::mutex> lock(shard.mutex);
        if (shard.lines.Empty()) continue;
        m_nCountedBytes.fetch_sub(shard.lines.Bytes() - shard.uncounted);
        shard.uncounted = 0;
        taken->emplace_back();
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
        m_Held.PutBack(LineQueue::Merge(&taken));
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

size_t CLogStorage::TEST_PendingLines() const {
    std::lock_guard<std::mutex> queueLock(m_QueueMutex);
    size_t lines = m_Held.Size();
    for (Shard& shard : m_Shards) {
        std::lock_guard<std::mutex> lock(shard.mutex);
        lines += shard.lines.Size();
    }
    return lines;
}

size_t CLogStorage::TEST_PendingBytes() const {
    std::lock_guard<std::mutex> queueLock(m_QueueMutex);
    size_t bytes = m_Held.Bytes();
    for (Shard& shard : m_Shards) {
        std::lock_guard<std::mutex> lock(shard.mutex);
        bytes += shard.lines.Bytes();
    }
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
