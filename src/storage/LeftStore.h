// LeftStore: a pending store that a process which ended left, taken over by a storage.
#pragma once

#include <memory>
#include <vector>

#include "storage/LineBatch.h"
#include "storage/PendingStore.h"

namespace Pellix {

struct LeftStore {
    std::unique_ptr<PendingStore> store;
    std::vector<LineRef> lines;  // its lines that were not done when it was taken over, in
                                 // draw order
};

// The lines not done of `holding` (blocks read back from a store), in the order its flush wrote
// them: by draw order, equal orders by shard, then block and place.
std::vector<LineRef> PendingLinesOf(const std::vector<LineBlock*>& holding);

}  // namespace Pellix
