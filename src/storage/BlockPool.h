// BlockPool: where a storage's blocks of pending lines come from. Blocks come from the
// storage's pending store while it has or can make room, else from the heap, and go back to
// where they came from to be used again, so the steady path neither maps nor frees memory.
//
// Thread behaviour: every method may be called from any thread at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Env.h"
#include "storage/LineBlock.h"
#include "storage/PendingStore.h"

namespace Pellix {

class BlockPool {
  public:
    // Blocks from `store` (null: the heap only).
    explicit BlockPool(std::unique_ptr<PendingStore> store);
    ~BlockPool();
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // A block opened for `shard` that fits a line of `length` bytes: from the store, else from
    // the heap, when the store could not give one (then *fromHeap is set). Null when not even
    // the heap has room.
    LineBlock* Take(size_t length, uint32_t shard, bool* fromHeap);
    // REQUIRES: `block` came from Take and holds no pending line.
    void Return(LineBlock* block);

    // The store, null when there is none. The write record is the flush's to keep.
    PendingStore* Store() const { return m_pStore.get(); }
    // Removes the store's file when every line in it is done; else closes it for a later run.
    void CloseStore(bool everyLineDone);
    // The store's file is gone (removed, or its folder was): blocks come from `fresh` from now
    // on (the heap when null); the old store's blocks go with it once the last is returned.
    void Renew(std::unique_ptr<PendingStore> fresh);
    // In the child of a fork: lets go of the parent's store without touching it.
    void AbandonAfterFork();
    // No thread holds the pool's lock (for a process whose other threads were stopped).
    bool IsFree();

  private:
    std::mutex m_Mutex;  // guards everything below
    std::unique_ptr<PendingStore> m_pStore;
    // Stores whose files are gone, while blocks of theirs are out.
    std::vector<std::unique_ptr<PendingStore>> m_Gone;
    std::vector<std::unique_ptr<LineBlock>> m_FreeHeap;  // free heap blocks of kBlockBytes
    uint64_t m_nSequence = 1;                            // of heap blocks
};

}  // namespace Pellix
