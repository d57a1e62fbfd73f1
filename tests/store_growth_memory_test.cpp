// A pending store that runs out of memory while it grows: the memory for a block's descriptor
// is refused at every allocation in turn. The file must stay whole for the next process, and a
// writer must get a block that fits its line or none.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/FaultEnv.h"
#include "storage/PendingStore.h"
#include "support/DistinctLine.h"
#include "support/RefusedAllocations.h"
#include "support/TempDir.h"

namespace Pellix {
namespace {

// The allocations left before the refused one; only that one fails.
std::atomic<int> g_nAllocationsBeforeRefusal{0};

// While it lives, the allocation after `before` others fails, whatever its size.
class OneAllocationRefused : public RefusedAllocations {
  public:
    explicit OneAllocationRefused(int before)
        : RefusedAllocations([](size_t) { return g_nAllocationsBeforeRefusal.fetch_sub(1) == 0; }) {
        g_nAllocationsBeforeRefusal.store(before);
    }
};

// More than the allocations any case below makes, so that every one of them is refused once.
constexpr int kAllocationsTried = 48;

class StoreGrowthMemoryTest : public ::testing::Test {
  protected:
    std::unique_ptr<PendingStore> Make() {
        std::unique_ptr<PendingStore> store;
        EXPECT_TRUE(PendingStore::Create(env, dir.path(), "orders", &store).ok());
        return store;
    }

    // The committed lines of the store at `path`, in the order its blocks were handed out;
    // the file is removed after.
    std::vector<std::string> ReadBackAndRemove(const std::string& path) {
        std::vector<std::string> lines;
        {
            std::unique_ptr<PendingStore> store;
            EXPECT_TRUE(PendingStore::Open(env, path, &store).ok()) << path;
            if (!store) return lines;
            std::vector<LineBlock*> blocks = store->HoldingBlocks();
            std::sort(blocks.begin(), blocks.end(), [](const LineBlock* a, const LineBlock* b) {
                return a->Header()->sequence < b->Header()->sequence;
            });
            for (LineBlock* block : blocks) {
                for (uint32_t i = 0; i < block->Count(); ++i) lines.emplace_back(block->Line(i));
            }
        }
        EXPECT_TRUE(env.RemoveFile(path).ok());
        return lines;
    }

    TempDir dir;
    FaultEnv env;
};

TEST_F(StoreGrowthMemoryTest, ARegionWithoutAllItsDescriptorsStaysWholeInTheFile) {
    // One line a block: the store grows by regions of 1, 2, 4 and 8 blocks.
    std::vector<std::string> lines;
    for (int i = 0; i < 12; ++i) lines.push_back(DistinctLine(i, 500));
    for (int refused = 0; refused < kAllocationsTried; ++refused) {
        SCOPED_TRACE("refused allocation " + std::to_string(refused));
        std::unique_ptr<PendingStore> store = Make();
        ASSERT_NE(store, nullptr);
        {
            const OneAllocationRefused shortOfMemory(refused);
            for (size_t i = 0; i < lines.size(); ++i) {
                LineBlock* block = store->TakeBlock(lines[i].size(), 0);
                // A writer that gets none keeps its line elsewhere; the next try may get one.
                if (block == nullptr) block = store->TakeBlock(lines[i].size(), 0);
                ASSERT_NE(block, nullptr);
                block->Append(lines[i].data(), lines[i].size(), i + 1, static_cast<int>(i + 1),
                              true);
            }
        }
        const std::string path = store->Path();
        store.reset();
        EXPECT_EQ(ReadBackAndRemove(path), lines);
    }
}

TEST_F(StoreGrowthMemoryTest, ALongLineGetsABlockThatFitsItOrNone) {
    const std::string shorter = DistinctLine(1, 70000);
    const std::string longer = DistinctLine(2, 200000);
    for (int refused = 0; refused < kAllocationsTried; ++refused) {
        SCOPED_TRACE("refused allocation " + std::to_string(refused));
        std::unique_ptr<PendingStore> store = Make();
        ASSERT_NE(store, nullptr);
        // A block for a long line, given back, waits for the next long line: too small for it.
        LineBlock* first = store->TakeBlock(shorter.size(), 0);
        ASSERT_NE(first, nullptr);
        store->ReturnBlock(first);
        LineBlock* block = nullptr;
        {
            const OneAllocationRefused shortOfMemory(refused);
            block = store->TakeBlock(longer.size(), 0);
        }
        if (block == nullptr) block = store->TakeBlock(longer.size(), 0);
        ASSERT_NE(block, nullptr);
        ASSERT_TRUE(block->Fits(longer.size())) << block->Bytes() << " bytes";
        block->Append(longer.data(), longer.size(), 1, 1, true);
        const std::string path = store->Path();
        store.reset();
        EXPECT_EQ(ReadBackAndRemove(path), std::vector<std::string>{longer});
    }
}

}  // namespace
}  // namespace Pellix
