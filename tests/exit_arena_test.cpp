// ExitArena: what the end of a process that stopped the other threads allocates from. Every
// allocation is aligned as asked, holds its bytes, and overlaps no other, across chunks and
// for sizes beyond a chunk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "platform/ExitMemory.h"

namespace Pellix {
namespace {

TEST(ExitArena, AllocationsAreAlignedWholeAndApart) {
    struct Ask {
        size_t bytes;
        size_t alignment;
    };
    std::vector<Ask> asks = {{0, 1},
                             {1, 1},
                             {1, 64},
                             {ExitArena::kChunkBytes - 1, 16},
                             {ExitArena::kChunkBytes, 8},
                             {ExitArena::kChunkBytes + 1, 64},
                             {3 * ExitArena::kChunkBytes, 4096},
                             {24, 8}};
    std::mt19937 random(20240226);
    for (int i = 0; i < 2000; ++i) {
        asks.push_back({random() % 70000, size_t{1} << (random() % 8)});
    }
    ExitArena arena;
    std::vector<std::pair<uintptr_t, uintptr_t>> ranges;
    for (size_t i = 0; i < asks.size(); ++i) {
        const Ask& ask = asks[i];
        char* const memory = static_cast<char*>(arena.Allocate(ask.bytes, ask.alignment));
        ASSERT_NE(memory, nullptr) << i;
        const uintptr_t at = reinterpret_cast<uintptr_t>(memory);
        EXPECT_EQ(at % ask.alignment, 0u) << i;
        const size_t bytes = std::max<size_t>(ask.bytes, 1);
        std::memset(memory, static_cast<int>(i & 0xFF), bytes);
        ranges.emplace_back(at, at + bytes);
    }
    std::sort(ranges.begin(), ranges.end());
    for (size_t i = 1; i < ranges.size(); ++i) {
        EXPECT_LE(ranges[i - 1].second, ranges[i].first) << "allocations overlap";
    }
}

}  // namespace
}  // namespace Pellix
