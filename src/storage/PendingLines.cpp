// PendingLines: making the store, letting go of the lines, the lost lines' count and the test
// hooks.
#include "storage/PendingLines.h"

#include <utility>

#include "storage/LineBlock.h"

namespace Pellix {

PendingLines::PendingLines(const StoragePlace& place, std::function<void()> wakeFlush,
                           std::function<bool()> flushComing)
    : m_Place(place),
      m_pEncrypt(place.EncryptSwitch()),
      m_WakeFlush(std::move(wakeFlush)),
      m_FlushComing(std::move(flushComing)) {}

PendingLines::~PendingLines() {
    if (m_bDead || m_pPool == nullptr) return;
    size_t lines = 0, bytes = 0;
    CountPending(&lines, &bytes);
    LetGoOfBlocks();
    // A store whose lines could not all be written stays for a later run.
    m_pPool->CloseStore(lines == 0);
}

void PendingLines::MakeStore(bool inStore) {
    std::unique_ptr<PendingStore> store;
    if (inStore &&
        !PendingStore::Create(m_Place.env(), m_Place.Dir().str(), m_Place.Name().str(), &store)
             .ok()) {
        // A read-only folder, a full disk, a file system without mappings: the heap, and the
        // next line written says so.
        m_bHeapNoticeDue.store(true);
    }
    m_pPool = std::make_unique<BlockPool>(std::move(store));
}

void PendingLines::LetGoOfBlocks() {
    for (Shard& shard : m_Shards) {
        for (LineBlock* block = shard.head; block != nullptr;) {
            LineBlock* const next = block == shard.tail ? nullptr : block->next;
            // The store's blocks stay with the store, the heap's are freed.
            if (!block->Durable()) m_pPool->Return(block);
            block = next;
        }
        shard.head = shard.tail = nullptr;
    }
}

DroppedLines PendingLines::TakeLost() {
    MutexLock queueLock(m_QueueMutex);
    return m_Lost.Take();
}

void PendingLines::ReturnLost(const DroppedLines& lost) {
    MutexLock queueLock(m_QueueMutex);
    m_Lost.Add(lost);
}

bool PendingLines::LocksFree() {
    if (!m_QueueMutex.try_lock()) return false;
    m_QueueMutex.unlock();
    for (Shard& shard : m_Shards) {
        std::unique_lock<ShardLock> shardLock(shard.mutex, std::try_to_lock);
        if (!shardLock.owns_lock()) return false;
    }
    std::unique_lock<std::mutex> roomLock(m_RoomMutex, std::try_to_lock);
    return roomLock.owns_lock() && m_pPool->IsFree();
}

bool PendingLines::CloseIfAllDone() {
    size_t lines = 0, bytes = 0;
    CountPending(&lines, &bytes);
    if (lines != 0) return false;
    LetGoOfBlocks();
    m_pPool->CloseStore(true);
    return true;
}

void PendingLines::TEST_Die() {
    m_bDead = true;
    LetGoOfBlocks();
    m_pPool->CloseStore(false);
}

std::string PendingLines::TEST_StorePath() const {
    const PendingStore* store = m_pPool->Store();
    return store != nullptr ? store->Path() : std::string();
}

}  // namespace Pellix
