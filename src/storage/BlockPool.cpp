// BlockPool: blocks from the pending store, the heap as the fallback.
#include "storage/BlockPool.h"

#include <algorithm>
#include <utility>

namespace Pellix {

namespace {

// Free heap blocks kept for reuse; more go back to the allocator.
constexpr size_t kKeptHeapBlocks = 16;

uint32_t HeapBytesFor(size_t length) {
    const uint64_t need = LineBlock::BytesFor(length);
    if (need <= PendingStore::kBlockBytes) return static_cast<uint32_t>(PendingStore::kBlockBytes);
    return static_cast<uint32_t>((need + 7) / 8 * 8);
}

}  // namespace

BlockPool::BlockPool(std::unique_ptr<PendingStore> store) : m_pStore(std::move(store)) {}

BlockPool::~BlockPool() = default;

LineBlock* BlockPool::Take(size_t length, uint32_t shard, bool* fromHeap) {
    *fromHeap = false;
    if (LineBlock::BytesFor(length) > UINT32_MAX - PendingStore::kBlockBytes) return nullptr;
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_pStore != nullptr) {
        LineBlock* block = m_pStore->TakeBlock(length, shard);
        if (block != nullptr) return block;
        *fromHeap = true;
    }
    const uint32_t bytes = HeapBytesFor(length);
    std::unique_ptr<LineBlock> block;
    if (bytes == PendingStore::kBlockBytes && !m_FreeHeap.empty()) {
        block = std::move(m_FreeHeap.back());
        m_FreeHeap.pop_back();
    } else {
        try {
            block = std::make_unique<LineBlock>(bytes);
        } catch (...) {
            return nullptr;
        }
    }
    block->Open(shard, m_nSequence++);
    return block.release();
}

void BlockPool::Return(LineBlock* block) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (block->Durable()) {
        PendingStore* const store = block->store;
        store->ReturnBlock(block);
        if (store != m_pStore.get() && store->BlocksOut() == 0) {
            m_Gone.erase(std::find_if(m_Gone.begin(), m_Gone.end(),
                                      [store](const auto& gone) { return gone.get() == store; }));
        }
        return;
    }
    std::unique_ptr<LineBlock> owned(block);
    owned->Close();
    if (owned->Bytes() != PendingStore::kBlockBytes || m_FreeHeap.size() >= kKeptHeapBlocks) {
        return;
    }
    try {
        m_FreeHeap.push_back(std::move(owned));
    } catch (...) {
        // Freed instead.
    }
}

void BlockPool::CloseStore(bool everyLineDone) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Gone.clear();
    if (m_pStore == nullptr) return;
    if (everyLineDone) (void)m_pStore->Remove();
    m_pStore.reset();
}

void BlockPool::Renew(std::unique_ptr<PendingStore> fresh) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_pStore != nullptr && m_pStore->BlocksOut() > 0) {
        try {
            m_Gone.push_back(std::move(m_pStore));
        } catch (...) {
            // Out of memory: the old store's blocks stay where they are, with the store.
            return;
        }
    }
    m_pStore = std::move(fresh);
}

bool BlockPool::IsFree() {
    std::unique_lock<std::mutex> lock(m_Mutex, std::try_to_lock);
    return lock.owns_lock();
}

void BlockPool::AbandonAfterFork() {
    // The child has closed its copies of the store's handles already (Env's MappedFile).
    (void)m_pStore.release();
}

}  // namespace Pellix
