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

}  // namespace Pellix
